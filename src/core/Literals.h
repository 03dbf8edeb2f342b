// Interface texts: the literals of the current interface language, by number.
#pragma once
#include "core/Text.h"

// One interface language: its name, its language index and its stock entry.
struct LANG_ROWS {
  const char16_t* name;
  int language;
  int stock;
};

// The eight languages, in the row order that CNST_LTRL::Configure takes.
extern const LANG_ROWS InterfaceLanguage[8];

// Numbers of interface literals the code names. The captions of buttons and
// commands with ids from 1024 on are the literals (id - 1024) and are not
// listed here.
enum : int {
  LiteralOk = 38,
  LiteralCancel = 39,
  LiteralPreferences = 107,
  LiteralFindFiles = 135,
  LiteralNewFolder = 137,
  LiteralNewDocument = 138,
  LiteralTreeStructure = 139,
  LiteralTwoWings = 140,
  LiteralNewManager = 141,
  LiteralBookmarkLocation = 142,
  LiteralSaveSession = 143,
  LiteralRestoreSession = 144,
  LiteralOpenTerminal = 145,
  LiteralRunCommand = 146,
  LiteralAttention = 260,       // the notice's title
  LiteralPleaseConfirm = 261,   // the question's title
  LiteralCommandPrompt = 266,   // "Specify command to be executed"
  LiteralNamePrompt = 269,      // "Name: "
  LiteralScrollToTop = 293,     // a guide text only
  LiteralNavigateBack = 397,
  LiteralNavigateForward = 398,
  LiteralNavigateUp = 399,
  LiteralFileProperties = 400,
  LiteralEditComment = 401,
  // the file manager's window
  LiteralFileManagerCaption = 445,
  LiteralOpenCaption = 446,
  LiteralSaveCaption = 447,
  LiteralSelectFolderCaption = 448,
  LiteralLocationField = 458,
  LiteralFilterField = 459,
  LiteralFileNameField = 460,
  LiteralPlaceFileSystem = 474,
  LiteralPlaceHome = 475,
  LiteralPlaceDesktop = 476,
  LiteralPlaceDownloads = 477,
  LiteralPlaceTrash = 478,
  // the file list's column captions
  LiteralColumnName = 461,
  LiteralColumnType = 462,
  LiteralColumnSize = 463,
  LiteralColumnOwner = 464,
  LiteralColumnGroup = 465,
  LiteralColumnPermissions = 467,
  LiteralColumnAccessed = 468,
  LiteralColumnModified = 469,
  LiteralColumnLinkTarget = 470,
  LiteralColumnCategories = 471,
  LiteralColumnComment = 472,
  // the colour dialog
  LiteralColorCaption = 479,
  LiteralColorWheel = 480,
  LiteralRed = 481,
  LiteralGreen = 482,
  LiteralBlue = 483,
  LiteralHue = 484,
  LiteralSaturation = 485,
  LiteralValue = 486,
  // the font dialog
  LiteralFontCaption = 487,
  LiteralBold = 490,
  LiteralItalic = 491,
  // the print dialog
  LiteralPrintCaption = 492,
  LiteralPrinter = 493,
  LiteralPaperSize = 494,
  LiteralPaperWidth = 495,
  LiteralPaperLength = 496,
  LiteralPortrait = 497,
  LiteralLandscape = 498,
  LiteralOneSide = 499,
  LiteralBothSides = 500,
  LiteralResolution = 501,
  LiteralMargins = 502,
  LiteralMarginLeft = 503,
  LiteralMarginTop = 504,
  LiteralMarginRight = 505,
  LiteralMarginBottom = 506,
  LiteralScope = 507,
  LiteralAllPages = 508,
  LiteralSelectionOnly = 509,
  LiteralFromPage = 510,
  LiteralToPage = 511,
  LiteralCopies = 512,
  LiteralCollate = 513,
  LiteralScaling = 514,
  LiteralPrintBackground = 515,
  LiteralKeepLayout = 516,
  LiteralFramesSeparately = 517,
  LiteralPageHeaders = 518,
  LiteralPageFooters = 519,
  // notices and questions
  LiteralFileNotFound = 703,
  LiteralRegularFileExists = 704,
  LiteralCannotCreateItem = 705,
  LiteralOverwriteQuestion = 715,
  LiteralFormatNotValid = 716,
  LiteralNoRightsToOpenFolder = 718,
  LiteralCannotWriteFolder = 719,
  LiteralCreateFolderQuestion = 722,
  // modifier key names in shortcut texts
  LiteralShiftKey = 729,
  LiteralControlKey = 730,
  LiteralOptionKey = 731,
  LiteralCommandKey = 732,
  // key names in shortcut texts
  LiteralPageUpKey = 733,
  LiteralPageDownKey = 734,
  LiteralInsertKey = 735,       // the help key
  LiteralDeleteKey = 736,
  LiteralHomeKey = 737,
  LiteralEndKey = 738,
  LiteralSpaceKey = 739,
  LiteralBackspaceKey = 740,
  LiteralTabKey = 741,
  LiteralEnterKey = 742,
  LiteralEscapeKey = 743,
  LiteralDefaultSettingsUsed = 746,
};

class CNST_LTRL {
public:
  enum { Count = 747 };

  TEXT<char16_t> text;   // the decompressed literals, each ended by a zero unit
  short start[Count];    // where each literal begins in text
  int row;               // the row of InterfaceLanguage loaded, -1 before any

  CNST_LTRL();

  // Loads the table of a row (0 to 7); whether the text is not empty afterwards.
  int Configure(int row);
  // Configure with the row of a language index; languages without a table get row 0.
  int SetLanguage(int language);
  // Inflates one zlib stream into the buffer; 1 when the stream ended within it.
  static int Decompress(const unsigned char* data, long size, void* buffer, long bufferSize);

  // Literal n, valid until the next change of language.
  const char16_t* operator[](int n) const {
    return unsigned(n) < unsigned(Count) ? text.data + start[n] : u"";
  }
};

extern CNST_LTRL Literals;
