// The window-system half of the system object (SYST_GRPH): windows and the
// window map, the event loop and view messages, system images and cursors,
// the clipboard, drag and drop; WNDW, a view's window; GRPH, the drawing
// context; APPL_MENU, the application menu.
#pragma once
#include <pthread.h>
#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Variant.h"
#include "imaging/Pixmap.h"
#include "sys/Events.h"
#include "sys/Platform.h"

class WNDW_LSTN;
class BTMP;
class ICON;
class SIMG;
class FREE_FONT;
class PRNT;

// ---- WNDW --------------------------------------------------------------------

class WNDW {
public:
  PWND* window = nullptr;

  int LayPlacement(AREA& area);
  int SetPlacement(AREA area);
  int LayInternalSizes(PAIR& size);
  int SetCaption(const char16_t* text);
  int ContainsCursor(PAIR& point);
  int HasFocus();
  int TakeFocus();
  int FromScreen(PAIR& point);
  int ToScreen(PAIR& point);
  int Outdate(AREA area);
  int SwapDirtyArea(AREA& area);
  void Magnify();
  void Iconify();
  int IsVisible();
  void Show(unsigned flags);
  void Hide();
};

// ---- GRPH --------------------------------------------------------------------

class GRPH {
public:
  PCTX* context;
  WNDW* window;
  PIMG* image;
  PXMP* pixmap;
  PRNT* printer;
  GRPH* lender;
  int width, height;
  unsigned char depth;
  int foreground;
  int background;
  int textColour;
  int letterSpacing;
  unsigned short lineWidth;
  unsigned short dash;
  FREE_FONT* font;
  short fontMetrics[2];
  AREA clip;
  void* pageRecord;
  unsigned char borrowed;
  unsigned char printing;
  long holds;
  pthread_mutex_t* holdMutex;
  PDFW* pdf;

  GRPH() { Init(); }
  ~GRPH() { Free(); }
  GRPH(const GRPH&) = delete;
  GRPH& operator=(const GRPH&) = delete;

  void Init();
  void Free();
  void ResetState();
  int Configure(WNDW& window);
  int Configure(SIMG& image);
  int Configure(PXMP& pixmap);
  int Configure(PRNT& printer);
  int Configure(GRPH& lender);
  // The printer binding over the page facts a printer gives (lengths in
  // 1/100 mm, margins left, top, right, bottom, resolution in dots per inch,
  // turned for landscape); Configure(PRNT&) ends here.
  int ConfigurePage(PAIR pageSize, AREA margins, PAIR resolution, int turned);
  static void PageSizeInPixels(PAIR pageSize, AREA margins, PAIR resolution, int turned, PAIR& pixels);

  // holds of drawers that did not configure the context
  int Hold();
  void Release();

  int SetForeground(int colour);
  int SetFont(FREE_FONT* font);
  void Clip(AREA area);

  void Line(int x1, int y1, int x2, int y2, int width, int colour);
  void Fill(AREA* areas, int count, int colour);
  void Fill(AREA* areas, int count, BTMP& bitmap);
  void Clear(AREA area);
  void Highlight(AREA area, int colour);
  int Measure(int ch);
  int Measure(int ch, AREA& box);
  int Measure(const char16_t* text, int length);
  int Measure(const TEXT<char16_t>& text) { return Measure(text.data, int(text.count)); }
  void Script(const char16_t* text, int length, int x, int y);
  int Depict(BTMP& bitmap, int x, int y, unsigned mode);
  int Depict(ICON& icon, int x, int y);
  int Depict(PXMP& pixmap, int x, int y, int matte, unsigned flags);
  int Depict(PXMP& pixmap, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh, int matte, unsigned flags);
  int Import(PXMP& pixmap, int sx, int sy, int dx, int dy, int w, int h);
  int Import(SIMG& image, int sx, int sy, int dx, int dy, int w, int h);
  int Export(SIMG& image, int sx, int sy, int dx, int dy, int w, int h);
  int Import(GRPH& source, int sx, int sy, int dx, int dy, int w, int h);
  int Export(GRPH& destination, int sx, int sy, int dx, int dy, int w, int h);

  int BeginPrintJob(const char16_t* title);
  int EndPrintJob();
  int BeginPrintPage(int page);
  int EndPrintPage();
  int BeginPrintChunk() { return 1; }
  void EndPrintChunk() {}

  PRCT ToPlatform(AREA a) const {
    return PRCT{double(a.left), double(height - a.bottom), double(a.right - a.left), double(a.bottom - a.top)};
  }

private:
  void SetColour(int colour, double alpha, int stroke, int fill);
  void ApplyClip();
  int DrawImageAt(PIMG* image, int x, int y, int w, int h, int clipW, int clipH);
};

// ---- APPL_MENU -----------------------------------------------------------------

class APPL_MENU {
public:
  struct OPTN {
    unsigned id;
    PMIT* item;
    APPL_MENU* submenu;
    void Free();
  };

  unsigned id;
  PMNU* menu;
  WNDW_LSTN* view;
  OPTN* options;   // grows as options are added
  int count;
  int capacity;

  APPL_MENU() : id(0), menu(nullptr), view(nullptr), options(nullptr), count(0), capacity(0) {}
  ~APPL_MENU();
  APPL_MENU(const APPL_MENU&) = delete;
  APPL_MENU& operator=(const APPL_MENU&) = delete;

  // The view is told the commands of the menu.
  int Configure(unsigned id, const char16_t* title, VRNT value, WNDW_LSTN* view, unsigned flags);
  APPL_MENU* AddOption(unsigned id, const char16_t* label, int, ICON*, unsigned key, unsigned flags);
  int RemoveOption(int option);
  int EnableOption(int option, int enable);
  int SignalOption(int option, int on);
  APPL_MENU* FindBranch(unsigned id);
  // Makes this menu the program's main menu again: each window with a menu
  // bar takes it back when it gets the keyboard, so that key equivalents
  // reach the window in front.
  void Promote();
  void Free();
  static unsigned KeyToCharacter(unsigned key);
  static long LabelLength(const char16_t* text);

private:
  int Find(int option);
};

// ---- SYST_GRPH -------------------------------------------------------------------

class SYST_GRPH : public PCBK {
public:
  struct MAPN {
    PWND* window;
    WNDW_LSTN* view;
  };

  PMNU* mainMenu;
  APPL_MENU* mainMenuOwner;
  short screenWidth, screenHeight, screenDepth;
  double gamma;
  unsigned char activated;
  unsigned char menuCommandSeen;
  WNDW_LSTN* loopView;
  LIST<MAPN> windowMap;
  pthread_mutex_t mapMutex;
  WNDW_LSTN* clipboardOwner;
  unsigned clipboardCode;
  EVNT_LSTN* dragSource;
  PDRG* dragSession;
  unsigned dropKind;
  unsigned dropOperation;
  TEXT<char16_t> dragText;
  PXMP dragImage;
  pthread_t loopThread;
  WNDW_LSTN* focusedView;       // the view with the keyboard focus (the global data keeps it)
  int sideWidth, titleHeight;   // the chrome offsets measured last (the global data keeps them)
  PCUR* dragCursor;             // shown while a drag is over an accepting view
  unsigned long quitAt;         // VELUNOR_HEADLESS_QUIT_MS deadline, 0 none

  SYST_GRPH();
  ~SYST_GRPH();
  SYST_GRPH(const SYST_GRPH&) = delete;
  SYST_GRPH& operator=(const SYST_GRPH&) = delete;

  int Configure(unsigned flags);
  void Terminate();
  int IsLoopThread() const { return pthread_equal(pthread_self(), loopThread); }

  // windows and the window map
  PWND* CreateWindow(const char16_t* caption, AREA area, PWND* parent, unsigned flags, PCUR* cursor, ICON* icon);
  int DeleteWindow(PWND* window);
  PWND* LayWindowScope(PWND* window);
  unsigned MakeWindowMapping(PWND* window, WNDW_LSTN* view);
  // Drops the view's entries (only those of the window when one is given);
  // with no view, every entry of the window.
  void DropWindowMapping(PWND* window, WNDW_LSTN* view);
  // Gives the view its own window (null: lets go of it) and returns the one it
  // had. A sender reads the view's window under the same lock, so it finds
  // the live window or none as long as the window goes after the view let go.
  PWND* SetViewWindow(WNDW_LSTN* view, PWND* window);
  WNDW_LSTN* FindWindowView(PWND* window);
  WNDW_LSTN* FindMappedView(unsigned serial);
  int DetectChromeOffset(WNDW_LSTN* view);
  PWND* WindowFromPoint(PAIR point);
  AREA FrameToArea(PRCT frame) const;

  // the event loop
  void DispatchEvents(WNDW_LSTN& view);
  int SendMessage(WNDW_LSTN* view, unsigned code, long data1, unsigned data2);
  static void MakeKeyRecord(const PEVT& e, unsigned modifiers, KYBD_EVNT& k);

  // images and cursors
  static PIMG* MakeBitmap(int width, int height, int depth);
  static PIMG* MakeBitmap(const unsigned char* bits, int count, int width, int height, int depth, int colour1, int colour2);
  static PCUR* MakeCursor(const unsigned char* data, int count, int width, int height, int hotX, int hotY);
  static int MakeIcon(PXMP& pixmap, PIMG*& image, PIMG*& second);
  static int MakeIcon(const char16_t* path, PIMG*& image, PIMG*& second, short& width, short& height);
  static int ScanIconFolder(const TEXT<char16_t>& folder, PIMG*& image, PIMG*& second, short& width, short& height);
  static PIMG* MakeSharedImage(PXMP& pixmap, unsigned char*& raster);
  static void FreeBitmapRaster(void* info, const void* data, unsigned long size);

  // clipboard
  int HasClipboardChange(WNDW_LSTN* view);
  int WriteClipboard(const TEXT<char16_t>& text, unsigned kind, unsigned code, WNDW_LSTN* view);
  int WriteClipboard(PXMP& image, unsigned code, WNDW_LSTN* view);
  void ResetClipboard(WNDW_LSTN* view);
  unsigned ReadClipboard(WNDW_LSTN* view, EVNT_LSTN* widget, unsigned kind, TEXT<char16_t>& text, unsigned flags);
  static int SplitPaths(const char16_t* text, long count, void (*take)(const char* path, void* data), void* data);
  static int DecodeFileUrls(TEXT<char16_t>& text);

  // drag and drop
  // The source is told how the drag ended; the view holds it.
  void LaunchDragging(EVNT_LSTN* source, WNDW_LSTN* view, unsigned kind, const char16_t* text, int length, PXMP* image, unsigned flags);
  unsigned ReadDropData(void* info, WNDW_LSTN* view, TEXT<char16_t>& text);

  // menus
  int IsMenuCommandSeen() const { return menuCommandSeen; }

  // layer callbacks
  void OnShow(PWND*, int shown) override;
  void OnMove(PWND*) override;
  void OnResize(PWND*) override;
  void OnStack(PWND*) override;
  void OnKey(PWND*, int key) override;
  void OnWillClose(PWND*) override;
  int OnCloseRequest(PWND*) override;
  void OnDrawRect(PWND*, PRCT) override;
  void OnCursorRects(PWND*) override {}
  const char16_t* OnCaption(PWND*) override;
  unsigned OnDragMask(PDRG*) override;
  void OnDragEnd(PDRG*, double x, double y, unsigned operation) override;
  unsigned OnDragEnter(PDRG*) override;
  unsigned OnDragOver(PDRG*) override;
  void OnDragLeave(PDRG*) override;
  int OnBeforeDrop(PDRG*) override { return 1; }
  int OnDrop(PDRG*) override;
  void OnAfterDrop(PDRG*) override {}
  void OnMenuUpdate(PMNU*) override;
  void OnMenuCommand(PMIT*) override;

  // the content area of a window's frame: left, top, width, height
  void ContentOf(PWND* window, WNDW_LSTN* view, int& left, int& top, int& width, int& height);
};

// The fixed-name temporary files live in this folder (VELUNOR_FIXED_TMP, else
// a private per-user folder): path := folder + name.
int LayFixedTempPath(const char* name, TEXT<char>& path);
