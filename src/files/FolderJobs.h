// The folder model's jobs on the service pool (folder sizes, replacing text
// in files, pasting), their shared codes and notices, and FOLDER_REPORTS,
// the one way the model reaches the user and its window: notices, questions
// and posted messages.
#pragma once
#include <cstdint>

struct SPWN;
struct VRNT;
class VIEW;
class VIEW_CLNT;

// Results of the folder jobs besides counts and 1.
enum : int {
  JobNothingToDo = -90,      // no paths
  JobNoDestination = -42,
  JobBadExpression = -41,
  JobNoCriteria = -40,
  JobNotAllUploaded = -23,
  JobNotWritable = -22,
  JobStopped = -50,          // the user stopped the job before it ended
};

// Messages the jobs post to the model's view, and their data words.
enum : unsigned {
  MsgFolderExplored = 297,   // after each folder the exploration counted
  MsgJobEnded = 321,         // data1: the job id
  MsgEditNameAgain = 298,    // data1: the row whose name is edited again
};
enum : unsigned {
  ExploredData1 = 0x10000000,
  ExploredData2 = 0x10000008,
  JobEndedData2 = 0x10000000,
};

// Notice and question flags.
enum : unsigned {
  NoticeJob = 0x1000,        // about the job as a whole
  NoticeItem = 8,            // about one item
  NoticeFound = 16,
  AskYesDefault = 0x40,
  AskNoDefault = 0x80,
  AskYesToAll = 0x180,       // Yes, Yes to All and No; No the default
};

// Answers of FOLDER_REPORTS::Question.
enum : int { AnswerNo = 0, AnswerYes = 1, AnswerYesToAll = 2 };

// Interface literals of the file operations.
enum : int {
  LiteralNewVariant = 18,
  LiteralDeleteCommand = 37,
  LiteralUndoLast = 49,
  LiteralPlaceName = 269,
  LiteralPlaceTarget = 280,
  LiteralFindTextField = 291,
  LiteralReplaceWithField = 292,
  LiteralAnchorProperties = 430,
  LiteralPleaseWait = 702,
  LiteralCannotDelete = 706,
  LiteralArchiveFailed = 707,
  LiteralUploaded = 708,
  LiteralNotAllUploaded = 709,
  LiteralBadAccess = 710,
  LiteralBadExpression = 711,
  LiteralNothingFound = 712,
  LiteralNothingToPaste = 713,
  LiteralChooseDestination = 714,
  LiteralExistsOverwrite = 715,
  LiteralNotWritable = 719,
  LiteralIntoItself = 720,
  LiteralNotWritten = 721,
  LiteralCannotRename = 724,
  LiteralMoveToTrash = 725,
  LiteralDeletePermanently = 726,
  LiteralRestoreDeleted = 727,
  LiteralExitQuestion = 728,
  LiteralNotRead = 744,
  LiteralFolderNotMade = 745,
};

class FOLDER_REPORTS {
public:
  virtual ~FOLDER_REPORTS() = default;
  // Shows a notice; without a view over the program's main view.
  virtual void Notice(int literal, const char16_t* argument, VIEW* view, unsigned flags);
  // Asks and waits (blocking the worker when one is given); without a view
  // the answer is No.
  virtual int Question(int literal, const char16_t* argument, VIEW* view, SPWN* worker, unsigned flags);
  // Posts a message to the view; nothing without one.
  virtual void Post(VIEW* view, unsigned code, long data1, unsigned data2);
  // Runs a form modally for a client (the window's prompts and its job
  // wait); the result of RunForm.
  virtual int RunModal(unsigned form, const char16_t* caption, const VRNT& value, VIEW* view, unsigned viewFlags,
                       VIEW_CLNT* client, unsigned code);
};

// View flags of the window's job wait.
enum : unsigned { WaitViewFlags = 0x4000028 };

// The reports of models that were given no others.
FOLDER_REPORTS& StandardFolderReports();

// Attaches the folder jobs (services 4, 8 and 10) to the service pool.
void RegisterFolderServices();
