// PRJC: a subject, the unit the workspace saves and reopens. It owns a chain
// of panels, keeps a header (name, description, author, times, base folder),
// a thumbnail of its first panel, the web searches kept with it and the
// repository of fetched documents under its base folder, and is written to
// and read from one subject file (".prj", the previous version kept as
// ".rst").
//
// The chain is guarded by a recursive mutex: walks and changes of the chain
// hold it; the cursor moves after it is released. Reading, writing and the
// depth operations run on the interface thread.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/Nodes.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"
#include "net/Repository.h"
#include "workspace/Panel.h"

class VIEW;
class DRAW_DESK;
class FREE_TYPE;
class SRLZ;

// Read, Write, Close and Serialize flags.
enum : uint32_t {
  SubjectReadOnly = 0x1,
  SubjectHeaderOnly = 0x2,
  SubjectPrevious = 0x4,      // reading: only the ".rst"; writing: keep no ".rst"
  SubjectTouch = 0x8,         // writing: set the modified time anyway
  SubjectReportFailure = 0x10,
};

// Serialize modes.
enum : unsigned { SubjectRead = 1, SubjectWrite = 2 };

// Subject change flags.
enum : uint32_t { SubjectChangeChain = 0x700, SubjectChangeModified = 0x2000000 };

// SetActivePanel: the old active panel loses its opened bit.
constexpr uint32_t ActivateCloseOld = 0x10000000;

// Limits.
enum : int {
  SubjectPanelLimit = 256,
  SubjectThumbnailWidth = 96,
  SubjectThumbnailHeight = 64,
  RecentSubjectLimit = 25,
};

// SetPanelDepth targets below 0.
enum : int { PanelDepthUp = -1, PanelDepthDown = -2, PanelDepthEnd = -3 };

// Literals the subject shows.
enum : int {
  LiteralSaveSubject = 691,
  LiteralInvalidPath = 717,
};

// Form and flags of the subject-properties dialog.
enum : unsigned { SubjectForm = 5, SubjectFormFlags = 8, SubjectFormNew = 0x1000 };
// Question and notice flags.
enum : unsigned { SubjectQuestionFlags = 0x40, SubjectNoticeFlags = 0x10 };

// The header the subject-properties dialog fills when it has no subject.
struct PRJH {
  TEXT<char16_t> name, description, author, folder;
};

// How the subject talks to the user; tests put their own answers in. The
// defaults show the toolkit's question, notice and form 5.
struct SUBJECT_PROMPTS {
  // Non-zero for yes.
  int (*ask)(const char16_t* message, const char16_t* detail, VIEW* parent, unsigned flags);
  void (*notice)(const char16_t* message, VIEW* parent, unsigned flags);
  // Runs form 5 over the subject; the form's result.
  int (*properties)(class PRJC* subject, VIEW* parent, unsigned flags);
};
void RegisterSubjectPrompts(const SUBJECT_PROMPTS* prompts);  // null: the defaults
const SUBJECT_PROMPTS& SubjectPrompts();

// Kept web searches: records of the search layer, which registers how they
// are made, freed and serialised. Without it a subject keeps none, and a file
// holding some fails to read.
struct SEARCH_RECORDS {
  void* (*make)();
  void (*drop)(void* search);
  int (*serialize)(void* search, SRLZ& stream);
};
void RegisterSearchRecords(const SEARCH_RECORDS* records);
const SEARCH_RECORDS* LaySearchRecords();  // null: none registered

class PRJC {
public:
  uint32_t format;
  uint32_t reserved;
  TEXT<char16_t> name;
  TEXT<char16_t> description;
  TEXT<char16_t> author;
  TEXT<char16_t> baseFolder;
  int64_t created;
  int64_t modified;
  XPNL* firstPanel;
  XPNL* cursor;
  XPNL* activePanel;
  uint32_t lastNumber;
  int32_t panelCount;
  PXMP thumbnail;
  TEXT<char16_t> filePath;
  uint8_t readOnly;
  uint8_t closing;
  uint32_t changes;
  RPST repository;
  LIST<void*> searches;  // kept searches (SEARCH_RECORDS)
  FREE_TYPE* fonts;      // not owned
  DRAW_DESK* desk;       // not owned
  std::recursive_mutex mutex;

  PRJC();
  ~PRJC();
  PRJC(const PRJC&) = delete;
  PRJC& operator=(const PRJC&) = delete;

  void Init();
  void Free();
  void Erase();

  void SetName(const char16_t* text);
  void SetDescription(const char16_t* text);
  void SetAuthor(const char16_t* text);
  int TakeHeader(const PRJH& header);
  static int LayImplicitFolder(const char16_t* name, TEXT<char16_t>& out);
  static int GrantFolderTree(TEXT<char16_t>& folder);
  int SetBaseFolder(const char16_t* folder);
  // Links the subject and every panel it holds to the font engine its text
  // layers write with and the drawing settings its patterns come from.
  void Equip(FREE_TYPE* fontEngine, DRAW_DESK* drawing);

  int Read(const char16_t* path, uint32_t flags);
  int Write(const char16_t* path, uint32_t flags);
  int Close(uint32_t flags);
  int Serialize(const char16_t* path, unsigned mode, uint32_t flags);
  int NeedsStorage();

  XPNL* AddPanel(uint32_t kind);
  void ChainPanels(XPNL* previous, XPNL* panel);
  int RemovePanel(XPNL* panel);
  int SetActivePanel(XPNL* panel, uint32_t flags);
  XPNL* LayActivePanel() const { return activePanel; }
  int LayPanelDepth(XPNL* panel);
  int SetPanelDepth(XPNL* panel, int depth);
  int MovePanelUp(XPNL* panel);
  int MovePanelDown(XPNL* panel);
  int LayPanelCount(uint32_t kind);
  XPNL* LayFirstPanel(uint32_t kind);
  XPNL* LayLastPanel(uint32_t kind);
  XPNL* LayNextPanel(uint32_t kind);
  XPNL* LayPreviousPanel(uint32_t kind);
  XPNL* LayPanelBy(uint32_t number);
  XPNL* LayPanelAt(int position);
  XPNL* FindActivable(uint32_t flags);
  void MakeThumbnail();

  // The window of the active panel's editor, or null.
  VIEW* LayEditorView() const;
  void DropSearches();

private:
  void SwapWithNext(XPNL* panel);
  int SerializeSearches(SRLZ& s);
  int ReadBody(SRLZ& s, const TEXT<char16_t>& path, uint32_t flags);
  int WriteBody(SRLZ& s);
  void AdoptBaseFolder(const TEXT<char16_t>& path, uint32_t flags);
};

// The path with the suffix of its last segment replaced by the given one
// (appended when there is none). A dot that begins the segment is no suffix;
// the scan stops at "?".
TEXT<char16_t> ReplaceSuffix(const char16_t* path, const char16_t* suffix);
// Whether the last segment of the path has a suffix.
bool HasSuffix(const char16_t* path);


// The thumbnail stored in a subject file, read without its panels and
// without creating anything; 1 on success. The file previews call it.
int ReadSubjectThumbnail(const char16_t* path, PXMP& out);
