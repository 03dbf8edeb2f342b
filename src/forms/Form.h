// FORM: the window that hosts one dialog content chosen by form id, and the
// four ways to open one: LaunchForm (modeless), RunForm (waits until the
// form closes: a nested event loop on the main thread, a sleep elsewhere),
// DisplayNotice and ConfirmQuestion.
#pragma once
#include <cstdint>

#include "core/Spawner.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/View.h"

// Form ids: the content FORM::Open builds.
enum : unsigned {
  FormNotice = 1, FormQuestion = 2, FormWait = 3, FormPrompt = 4, FormFileProperties = 18, FormFindFiles = 19,
  FormFindResults = 20, FormPathClipboard = 21, FormFileManagerPreferences = 22, FormOpeners = 23,
  FormFileManagerKeys = 24, FormAbout = 32, FormFileManager = 35, FormColorSelector = 36, FormFontSelector = 37,
  FormPrinterSelector = 38
};

// Form flags read by the form itself.
enum : uint32_t {
  FfDelegate = 0x1, FfLastRectangle = 0x2, FfStoredPosition = 0x4, FfAtPointer = 0x8, FfBesideParent = 0x10,
  FfAlways = 0x800000, FfCaption = 0x1000000, FfNoTitleBar = 0x2000000, FfResizable = 0x4000000,
  FfChooser = 0x8000000,  // given by the colour and font choosers; read by nothing
};

// Command ids whose clicks in a content the form reports to its client at
// once, the window staying open, each as its own result bit.
enum : unsigned {
  CmdOpen = GateOpen, CmdView = 1030, CmdNewVariant = 1042, CmdCompress = 1043, CmdCopy = 1046, CmdCut = 1047,
  CmdLink = 1048, CmdFindFirst = 1053, CmdFindNext = 1054, CmdSelect = 1055, CmdRemove = 1060
};
enum : uint32_t {
  FrOpen = 0x10, FrSelect = 0x20, FrView = 0x40, FrRemove = 0x100, FrNewVariant = 0x400, FrCompress = 0x800,
  FrCopy = 0x4000, FrCut = 0x8000, FrLink = 0x10000, FrFindFirst = 0x4000000, FrFindNext = 0x8000000
};

// View flags the form reads besides those of VIEW::Open.
enum : uint32_t {
  FvNoIcon = 0x2000,          // the window gets no program icon
  FvNoFocus = 0x2000000,      // the window does not take the focus when shown
};

// The flags of a certificate import's notice (view flags) and question
// (form flags).
enum : unsigned { CertificateNoticeFlags = 16, CertificateQuestionFlags = 64 };

// The result code of the questions ConfirmQuestion asks.
enum : unsigned { QuestionResultCode = 1805 };

// Result bits of a form.
enum : uint32_t { FrConcluded = 0x80000000, FrClosed = 0xC0000000, FrNoClose = 0x40000000 };

// The closing handshake, shared between the form and a thread waiting for
// it; the last of the two to let go frees it.
struct FORM_WAIT {
  WAKE wake;   // pending: the done flag
  std::atomic<int> refs;
  FORM_WAIT() : refs(1) {}
  void Retain();
  void Drop();
};

class FORM : public VIEW {
public:
  WDGT_MNGR* content;
  VRNT resultValue;
  uint32_t resultBits;
  uint32_t formFlags;
  FORM_WAIT* handshake;
  uint8_t looping;   // RunForm's loop runs on the form: erasing waits for its end
  uint8_t erased;
  // Input handlers of the form running, nested: an erase asked meanwhile
  // (no loop to carry it) waits for the outermost to return.
  int handling;
  uint8_t erasePending;

  FORM();
  // The end of a form however it closes: the content concludes, the rectangle
  // is kept, the client gets the result and a waiting RunForm wakes.
  void Finish();
  ~FORM() override;

  int Close() override;
  void Withdraw() override;
  void Distribute() override;
  void Render(AREA area) override;
  void Erase() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnIdle(unsigned ticks) override;

  // Ends a handler of the form: the last one out does a pending erase, after
  // which the form may be gone. Answers taken.
  int Handled(int taken);

  using VIEW::Open;
  virtual int Open(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                   VIEW_CLNT* client, unsigned resultCode, unsigned formFlags);
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // What placement looks at.
  struct PLACE {
    PAIR size;              // the content's size (empty: 500 x 350)
    AREA last;              // the last form rectangle of the settings
    PAIR stored;            // the stored form position (0x80000000: none)
    int hasParent = 0;
    AREA parent;            // the parent's content: left, top, right, bottom
    int pointerInside = 0;  // the pointer lies in the parent's content...
    PAIR pointer;           // ...at this offset from its top-left
    PAIR screen;
  };
  // The window rectangle (screen pixels) by the placement rules.
  static AREA Place(const PLACE& p, unsigned formFlags);
};

// Command ids a content passes through without closing, and their result bits.
unsigned FormCommandBit(unsigned command);

// The content of a form id, default-constructed; null for an id no content has.
WDGT_MNGR* MakeFormContent(unsigned id);
// Lets a subsystem above the forms supply the content of a form id (the file
// manager registers form 35); registered makers are asked for ids the table
// has no content for. 0 when the table of makers is full.
int RegisterFormContent(unsigned id, WDGT_MNGR* (*make)());

FORM* LaunchForm(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                 VIEW_CLNT* client, unsigned resultCode, unsigned formFlags);
int RunForm(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
            VIEW_CLNT* client, unsigned resultCode, SPWN* worker, unsigned formFlags);
void DisplayNotice(const char16_t* message, const char16_t* detail, VIEW* parent, unsigned viewFlags,
                   unsigned formFlags);
int ConfirmQuestion(const char16_t* message, const char16_t* detail, VIEW* parent, SPWN* worker,
                    unsigned formFlags);
// Makes the global data tell the user about the settings file (damaged at
// start, not saved at the end) with a notice that waits for its answer.
void RegisterSettingsNotices();
// Makes a certificate import tell a file it cannot read in a notice and ask
// before it replaces an installed certificate, both over the owner view.
void RegisterCertificatePrompts();

// Splits a dialog caption at its first U+000B into title and text; without
// one the title is the interface literal given and the text the caption.
void SplitCaption(const char16_t* caption, int titleLiteral, TEXT<char16_t>& title, TEXT<char16_t>& text);
// The size of a message dialog: its text's size plus margins, at least 500
// by 150 and at most the screen less 100 by 200 (the text shrinks by what
// the dialog cannot grow).
PAIR MessageDialogSize(PAIR& text, int marginX, int marginY);
// Splits text at U+000C into at most limit parts (text after the last
// allowed separator is dropped); the number of parts, at least 1.
int SplitFields(const char16_t* text, TEXT<char16_t>* parts, int limit);
