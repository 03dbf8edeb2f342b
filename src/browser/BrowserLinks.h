// What the browsing window asks of the rest of the program: the subject it
// shows, the facts of its panels and page layers, fetching, the web search,
// the network state, the consoles and the dialogs. MAIN_LINK gathers these
// calls in one place; the program's own link (ProgramLink) answers them
// with what the program holds, and tests give the window a link of their
// own that records the calls and scripts the answers.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Variant.h"
#include "workspace/Subject.h"

class MAIN_CANVAS;
class NVGT;
class SURF_MNGR;
class VIEW;
class VIEW_CLNT;
class XPNL;
class ZLYR;

// The subject a browsing window shows: the workspace's subject, read from
// and written to subject files, with what the window keeps beside it (the
// panel shown before none was, the searches it numbered). The window owns it.
class MAIN_SUBJECT : public PRJC {
public:
  uint32_t header = 0;          // non-zero once described (by the dialog or a file)
  uint32_t searchCounter = 0;   // the number of the last search made
  int searchCount = 0;          // searches the subject keeps
  XPNL* lastActive = nullptr;   // the panel shown before none was

  // Linked to the program's fonts and drawing settings (text layers and
  // patterns need them), again after every read and close.
  MAIN_SUBJECT();
  // 1 when the file was read; its kept searches are counted.
  int Read(const char16_t* path, unsigned flags);
  // Ends the subject (asking to save a changed one): its panels are freed;
  // 0 when a save asked for failed and the subject stays.
  int Close(unsigned flags);
  // A new, configured panel of the kind at the end of the chain; null past
  // 256 panels or while closing.
  XPNL* AddPanel(uint32_t kind);
  // Unlinks and deletes the panel; 1 when it was one of the subject's.
  int RemovePanel(XPNL* panel);
  // 1 when the panel (or null) is now the active one.
  int SetActivePanel(XPNL* panel, unsigned flags);
  // The next panel to show after the active one, or after the one shown
  // last when none is (flag 64: the previous one), wrapping around; never
  // that panel itself; null when there is none.
  XPNL* FindActivable(unsigned flags);
  // Takes the name, description, author and base folder of a subject
  // header ("PRJH" record of the subject dialog).
  void TakeHeader(const VRNT& header);
};

// What the window knows of a layer.
struct LAYER_FACTS {
  bool page = false;           // a page layer
  bool publication = false;    // it shows a publication
  bool webPage = false;        // a web page (not a PDF document)
  bool storedFile = false;     // the publication's document has a stored file
  int documentState = 0;       // 3: complete
  bool canBack = false, canForward = false;
  NVGT* navigator = nullptr;
  void* publicationObject = nullptr;
  TEXT<char> address;          // the shown document's address (UTF-8)
  long fieldLength = -1;       // how much of it the address field shows (-1: all): a query sent as a body is left out
};
enum : int { DocumentDone = 3 };

// What the window knows of a panel beyond XPNL.
struct PANEL_FACTS {
  bool keepsStored = false;        // a web panel keeping stored documents
  void* search = nullptr;          // a search panel's search
  bool searchHasNext = false, searchHasPrevious = false;
  XPNL* resultPanel = nullptr;     // a search panel's result panel
};

class MAIN_LINK {
public:
  virtual ~MAIN_LINK() = default;

  // ---- subject, canvas
  virtual MAIN_SUBJECT* MakeSubject();
  virtual MAIN_CANVAS* MakeCanvas();

  // ---- layers and panels
  virtual void LayLayer(ZLYR* layer, LAYER_FACTS& facts);
  virtual void LayPanel(XPNL* panel, PANEL_FACTS& facts);
  // Hands a command to a page layer (message 328); 1 when it took it.
  virtual int ForwardCommand(ZLYR* layer, unsigned command);
  // Queues a page event with a text interned in the page's atoms; what the
  // queue answers.
  virtual int PostPageEvent(ZLYR* layer, unsigned code, const TEXT<char16_t>& text);
  // The addresses of the navigator's trace from its current step towards
  // older (direction < 0) or newer entries, the current one skipped, at most max.
  virtual int ListTrace(NVGT* navigator, int direction, int max, LIST<TEXT<char> >& out);
  virtual int ReachTrace(NVGT* navigator, int steps);
  // Sets a page layer's renew mode and the like: the settings changed.
  virtual void SettingsChanged() {}

  // ---- web panels and find
  virtual int KeepFinding(XPNL* panel, long state);
  virtual int StartFinding(XPNL* panel, const VRNT& value);
  virtual void* FindCriteria();
  virtual void ResetFind();
  virtual int FindHasStart();
  virtual ZLYR* LastMatchLayer(XPNL* panel);
  // Makes the stored document n of a web panel its current one; 1 done,
  // and the address to fetch when no layer shows it.
  virtual int ChooseStoredDocument(XPNL* panel, unsigned number, TEXT<char>& address, ZLYR*& shownBy);

  // ---- web search
  // A new search with the question, owned by the subject; null when its
  // configuration failed.
  virtual void* MakeSearch(MAIN_SUBJECT* subject, uint32_t number, const char16_t* question, VIEW* window);
  virtual const char16_t* SearchQuestion(void* search);
  // Binds the search to the search panel and names its result panel.
  virtual int AttachSearch(XPNL* panel, void* search, XPNL* resultPanel);
  // Starts the search panel's worker and submits service 20; 1 when taken.
  virtual int SubmitSearch(XPNL* panel, void* search, unsigned code);

  // ---- fetching and the browsing store
  virtual SURF_MNGR* Store();
  // SURF_MNGR::FetchDocument into the panel; 1 when a fetch started.
  virtual int Fetch(const TEXT<char>& address, unsigned mode, unsigned flags, XPNL* panel);

  // ---- network
  virtual bool Online();
  virtual void SetOnline(bool on);
  virtual bool ConnectionAvailable() { return available; }
  virtual void SetConnection(bool up) { available = up; }
  virtual bool InterfaceExists() { return true; }
  virtual void UpdateProfile();
  virtual int CheckConnection();
  virtual int OpenNetworkConnection();
  // The connection probe's answers reach the window as message 278 (on:
  // from now on; off: no more once this returns, when it is the window told).
  virtual void WatchConnection(VIEW* window, bool on);
  // Transactions in progress in the protocol library.
  virtual int Transfers();

  // ---- consoles and other windows
  virtual void ShowScriptConsole(VIEW* window);
  virtual void ShowNetworkConsole(VIEW* window);
  virtual void ShowCookieConsole(VIEW* window);
  virtual void OpenEditorWindow(VIEW* window, VIEW_CLNT* client, unsigned key);

  // ---- dialogs
  virtual int RunForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                      VIEW_CLNT* client, unsigned key, unsigned flags);
  virtual int LaunchForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                         VIEW_CLNT* client, unsigned key, unsigned flags);
  // A yes/no question by interface text; 1 yes.
  virtual int Confirm(int literal, VIEW* parent);
  // A printer is current.
  virtual void* CurrentPrinter();

protected:
  bool available = true;
};

// The program's link.
MAIN_LINK& ProgramLink();

// The console windows the link opens, by key, and the one open under a key
// (null: none).
enum : unsigned { ScriptConsoleKey = 1474, NetworkConsoleKey = 1475, CookieConsoleKey = 1476 };
class CNSL;
CNSL* OpenConsole(unsigned key);

// Lets the subject dialog read and write the window's subjects.
void RegisterBrowserSubjects();
// Lets pages fetch through the browsing store (the window that shows them).
void RegisterPageStoreFetch();

// "file://" and the path, percent-encoded so that '#', '?', '%' and the
// other bytes outside an address's path stay part of the file name.
TEXT<char> FileAddress(const TEXT<char16_t>& path);

// The text a value carries: an owned or lent text, units, or UTF-8 bytes.
TEXT<char16_t> ValueText(const VRNT& value);
