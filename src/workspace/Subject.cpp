// The subject: its header, folders, panel chain, thumbnail, saving and
// reopening (the file's records are in SubjectFile.cpp).
#include "workspace/Subject.h"

#include <sys/stat.h>
#include <cerrno>
#include <ctime>

#include "core/Literals.h"
#include "core/Unicode.h"
#include "imaging/Scale.h"
#include "workspace/EditCore.h"
#include "workspace/ProgramTies.h"
#include "workspace/WebPanel.h"

namespace {

// Never null: registering null brings the toolkit's prompts back, so calls through it need no
// check. Searches may be null.
const SUBJECT_PROMPTS* Prompts = &ToolkitPrompts;
const SEARCH_RECORDS* Searches = nullptr;

// Characters a folder name of the subject may not hold.
bool Forbidden(char16_t c) {
  switch (c) {
    case '?': case '*': case '"': case '\'': case '\\': case '/': case ':': case ';':
    case '<': case '>': case '|': case '&':
      return true;
    default:
      return false;
  }
}

// Creates the folder and its missing parents, new ones private (0700).
int GrantPrivateFolder(const TEXT<char16_t>& folder) {
  TEXT<char> bytes;
  if (!UNCD::EncodeFileName(folder.data, folder.count, bytes) || bytes.count == 0 || bytes.data[0] != '/') return 0;
  // Each prefix that ends before a slash or at the end of the path is tested in turn, parents
  // first: for "/a/b/" these are "/a", "/a/b" and "/a/b/".
  for (long i = 1; i <= bytes.count; ++i) {
    if (i < bytes.count && bytes.data[i] != '/') continue;
    TEXT<char> prefix(bytes.data, i);
    struct stat st;
    // An existing folder keeps its mode. EEXIST passes because another process may create the
    // folder between stat and mkdir.
    if (stat(prefix.data, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return 0;
    } else if (mkdir(prefix.data, 0700) != 0 && errno != EEXIST) {
      return 0;
    }
  }
  return 1;
}

// Where the last segment of a path starts and where its suffix dot is (-1
// when it has none); the scan stops at "?".
void LocateSuffix(const char16_t* path, long& segment, long& dot) {
  segment = 0;
  dot = -1;
  long i = 0;
  // A slash discards the dot found so far, and a dot that opens a segment does not count: "/a.b/c"
  // and ".rc" have no suffix, "x.tar.gz" has its dot at 5.
  for (; path[i] && path[i] != '?'; ++i) {
    if (path[i] == '/') {
      segment = i + 1;
      dot = -1;
    } else if (path[i] == '.' && i > segment) {
      dot = i;
    }
  }
}

// lstat looks at the name itself, so a symbolic link counts even when its target is gone, and so
// does a folder.
bool FileExists(const char16_t* path) {
  TEXT<char> bytes;
  struct stat st;
  return path && path[0] && UNCD::EncodeFileName(path, wstrlen(path), bytes) && lstat(bytes.data, &st) == 0;
}

}  // namespace

void RegisterSubjectPrompts(const SUBJECT_PROMPTS* prompts) { Prompts = prompts ? prompts : &ToolkitPrompts; }
const SUBJECT_PROMPTS& SubjectPrompts() { return *Prompts; }
void RegisterSearchRecords(const SEARCH_RECORDS* records) { Searches = records; }
const SEARCH_RECORDS* LaySearchRecords() { return Searches; }

// The suffix brings its own dot: "a/b.prj" with ".rst" gives "a/b.rst", and so does "a/b".
TEXT<char16_t> ReplaceSuffix(const char16_t* path, const char16_t* suffix) {
  TEXT<char16_t> out(path ? path : u"");
  long segment, dot;
  LocateSuffix(out.data, segment, dot);
  if (dot >= 0) out.Cut(dot);
  out.Append(suffix);
  return out;
}

bool HasSuffix(const char16_t* path) {
  if (!path) return false;
  long segment, dot;
  LocateSuffix(path, segment, dot);
  return dot >= 0;
}

PRJC::PRJC() : fonts(nullptr), desk(nullptr) {
  firstPanel = cursor = activePanel = nullptr;
  closing = 0;
  Init();
}

PRJC::~PRJC() {
  Free();
  DropSearches();
}

// Frees nothing, so an existing chain must go through Free first. Fonts and desk are dropped too:
// panels added later get null ones until Equip sets them.
void PRJC::Init() {
  format = 1;
  reserved = 0;
  created = modified = int64_t(time(nullptr));
  firstPanel = cursor = activePanel = nullptr;
  lastNumber = 0;
  panelCount = 0;
  readOnly = 0;
  closing = 0;
  changes = 0;
  fonts = nullptr;
  desk = nullptr;
}

// The chain is detached from the subject before the first delete. The closing mark stays set
// afterwards, so AddPanel and SetActivePanel refuse work until Init clears it.
void PRJC::Free() {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  closing = 1;
  XPNL* p = firstPanel;
  firstPanel = cursor = activePanel = nullptr;
  while (p) {
    XPNL* next = p->nextPanel;
    p->subject = nullptr;  // a web panel going away no longer walks the chain
    delete p;
    p = next;
  }
  panelCount = 0;
}

// The list holds untyped pointers that are released through the registered records; with none
// registered it is simply emptied.
void PRJC::DropSearches() {
  const SEARCH_RECORDS* records = LaySearchRecords();
  for (void** s = searches.FirstItem(); s; s = searches.NextItem())
    if (*s && records) records->drop(*s);
  searches.Erase();
}

void PRJC::Erase() {
  Free();
  Init();
  name.Clear();
  description.Clear();
  author.Clear();
  baseFolder.Clear();
  filePath.Clear();
  DropSearches();
}

void PRJC::SetName(const char16_t* text) { name = text ? text : u""; }
void PRJC::SetDescription(const char16_t* text) { description = text ? text : u""; }
void PRJC::SetAuthor(const char16_t* text) { author = text ? text : u""; }

// The name has to be set before the folder, because an empty folder text makes SetBaseFolder
// derive one from the name.
int PRJC::TakeHeader(const PRJH& header) {
  SetName(header.name.data);
  SetDescription(header.description.data);
  SetAuthor(header.author.data);
  return SetBaseFolder(header.folder.data);
}

// Turns the name into one folder under the data folder: with "/data/", the name "a/b" gives
// "/data/a_b/", ".." gives "/data/__/" and an empty name "/data/___/". Write relies on this shape
// to take a file name from it.
int PRJC::LayImplicitFolder(const char16_t* subjectName, TEXT<char16_t>& out) {
  TEXT<char16_t> clean(subjectName ? subjectName : u"");
  bool dotsOnly = clean.count > 0;
  for (long i = 0; i < clean.count; ++i) {
    if (clean.data[i] < 128 && Forbidden(clean.data[i])) clean.data[i] = '_';
    if (clean.data[i] != '.') dotsOnly = false;
  }
  // "." and ".." would name the data folder or its parent.
  if (dotsOnly)
    for (long i = 0; i < clean.count; ++i) clean.data[i] = '_';
  if (clean.IsEmpty()) clean = u"___";
  LayDataFolder(out);
  out.Append(clean);
  if (out.count == 0 || out.data[out.count - 1] != '/') out.Append('/');
  return out.count > 0;
}

// Also changes the caller's text so that it ends in a slash, which later appends depend on. The
// empty first leaf stands for the folder itself. A failure stops at once and leaves the folders
// made before it.
int PRJC::GrantFolderTree(TEXT<char16_t>& folder) {
  if (folder.IsEmpty()) return 0;
  if (folder.data[folder.count - 1] != '/') folder.Append('/');
  static const char16_t* const tree[] = {u"", u"etc/", u"nav/", u"nav/tmp/", u"ref/", u"doc/"};
  for (const char16_t* leaf : tree) {
    TEXT<char16_t> path(folder);
    path.Append(leaf);
    if (!GrantPrivateFolder(path)) return 0;
  }
  return 1;
}

// Works on a copy and takes it over only when the whole tree exists, so a failure keeps the old
// base folder.
int PRJC::SetBaseFolder(const char16_t* folder) {
  TEXT<char16_t> target;
  if (folder && folder[0]) target = folder;
  else LayImplicitFolder(name.data, target);
  if (!GrantFolderTree(target)) return 0;
  baseFolder = target;
  repository.SetUbication(baseFolder.data);
  changes |= SubjectChangeModified;
  return 1;
}

// Changes in a panel without PanelStored do not count.
int PRJC::NeedsStorage() {
  if (changes & SubjectChangeModified) return 1;
  std::lock_guard<std::recursive_mutex> hold(mutex);
  for (XPNL* p = firstPanel; p; p = p->nextPanel)
    if ((p->panelFlags & PanelStored) && p->NeedsStorage()) return 1;
  return 0;
}

VIEW* PRJC::LayEditorView() const { return activePanel && activePanel->editor ? activePanel->editor->view : nullptr; }

// Reads the file and, if that fails, the one beside it with the suffix .rst; SubjectPrevious reads
// the .rst alone. When the last attempt fails, the subject is erased so that no half-read panels
// or texts remain.
int PRJC::Read(const char16_t* path, uint32_t flags) {
  if (!path || !path[0]) return 0;
  TEXT<char16_t> previous = ReplaceSuffix(path, u".rst");
  if (!FileExists(previous.data)) previous.Clear();
  int ok = 0;
  if (!(flags & SubjectPrevious)) {
    Close(flags);
    ok = Serialize(path, SubjectRead, flags);
    if (!ok && previous.count) {
      Erase();
      ok = Serialize(previous.data, SubjectRead, flags);
    }
    if (!ok) Erase();
  } else if (previous.count) {
    // Close comes only once the .rst is known to exist, so asking for a missing one leaves the
    // open subject as it is.
    Close(flags);
    ok = Serialize(previous.data, SubjectRead, flags);
    if (!ok) Erase();
  }
  if (!ok && (flags & SubjectReportFailure)) {
    TEXT<char16_t> text;
    if ((flags & SubjectPrevious) && previous.IsEmpty()) {
      text.Format(Literals[LiteralFileNotFound], ReplaceSuffix(path, u".rst").data);
    } else if (!FileExists(path)) {
      text.Format(Literals[LiteralFileNotFound], path);
    } else {
      text = Literals[LiteralFormatNotValid];
    }
    Prompts->notice(text.data, nullptr, SubjectNoticeFlags);
  }
  return ok;
}

int PRJC::Write(const char16_t* path, uint32_t flags) {
  if (!format || !firstPanel || readOnly) return 0;
  VIEW* window = LayEditorView();
  // The form may return with a field still empty, so it is shown again until name and folder are
  // both there. Cancelling it, having no window, or the window closing meanwhile ends the write.
  while (name.IsEmpty() || baseFolder.IsEmpty()) {
    unsigned formFlags = name.IsEmpty() ? unsigned(SubjectFormNew) : 0u;
    int answer = Prompts->properties(this, window, formFlags);
    if (!window || !answer || !IsViewOpen(window)) return 0;
  }
  TEXT<char16_t> target;
  if (path && path[0]) {
    target = path;
  } else if (filePath.count) {
    target = filePath;
  } else {
    // The implicit folder's rule cleans the name into a file name.
    TEXT<char16_t> folder;
    TEXT<char16_t> data;
    LayDataFolder(data);
    LayImplicitFolder(name.data, folder);
    target = baseFolder;
    // Strips the data folder in front and the slash behind: with "/data/" and "/data/a_b/" it
    // takes 10 - 6 - 1 = 3 characters from index 6, "a_b".
    target.Append(folder.data + data.count, folder.count - data.count - 1);
  }
  if (!HasSuffix(target.data)) target.Append(u".prj");
  // An unchanged subject keeps its time unless SubjectTouch is given.
  if (NeedsStorage() || (flags & SubjectTouch)) modified = int64_t(time(nullptr));
  int ok = Serialize(target.data, SubjectWrite, flags);
  if (!ok && (flags & SubjectReportFailure)) Prompts->notice(Literals[LiteralInvalidPath], window, SubjectNoticeFlags);
  return ok;
}

// Returns 0 only when the user wants the changes saved and the save fails; declining the question
// discards them. The path is remembered before Erase clears it.
int PRJC::Close(uint32_t flags) {
  if (format && name.count) {
    if (NeedsStorage() && firstPanel && !readOnly &&
        Prompts->ask(Literals[LiteralSaveSubject], nullptr, LayEditorView(), SubjectQuestionFlags)) {
      // The work stays when the save asked for fails.
      if (!Write(nullptr, flags | SubjectReportFailure)) return 0;
    }
    if (filePath.count) RememberSubject(filePath, RecentSubjectLimit);
  }
  Erase();
  return 1;
}

void PRJC::Equip(FREE_TYPE* fontEngine, DRAW_DESK* drawing) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  fonts = fontEngine;
  desk = drawing;
  for (XPNL* p = firstPanel; p; p = p->nextPanel) {
    p->fonts = fontEngine;
    p->desk = drawing;
  }
}

XPNL* PRJC::AddPanel(uint32_t kind) {
  if (closing || panelCount >= SubjectPanelLimit || kind < PanelPlain || kind > PanelSearch) return nullptr;
  XPNL* panel = nullptr;
  switch (kind) {
    case PanelPlain: panel = new XPNL; break;
    case PanelGraphic: panel = new GPNL; break;
    case PanelWeb: panel = new WPNL; break;
    default: panel = new SPNL; break;
  }
  // The mutex must be recursive, as LayLastPanel takes it again below. That call also moves the
  // cursor to the former last panel, so a LayNextPanel(0) right after gives the new one.
  std::lock_guard<std::recursive_mutex> hold(mutex);
  panel->number = ++lastNumber;
  panel->subject = this;
  panel->fonts = fonts;
  panel->desk = desk;
  XPNL* last = LayLastPanel(0);
  ChainPanels(last, panel);
  ++panelCount;
  changes |= SubjectChangeModified | SubjectChangeChain;
  return panel;
}

// Links the panel after previous, or at the front when previous is null. Locking, counting and
// change marks are left to the caller.
void PRJC::ChainPanels(XPNL* previous, XPNL* panel) {
  if (!panel) return;
  if (previous) {
    panel->nextPanel = previous->nextPanel;
    if (previous->nextPanel) previous->nextPanel->previousPanel = panel;
    previous->nextPanel = panel;
  } else {
    panel->nextPanel = firstPanel;
    if (firstPanel) firstPanel->previousPanel = panel;
    firstPanel = panel;
  }
  panel->previousPanel = previous;
}

int PRJC::RemovePanel(XPNL* panel) {
  if (!panel || closing || panel->subject != this) return 0;
  std::lock_guard<std::recursive_mutex> hold(mutex);
  // The cursor moves to a neighbour so that it does not point at the deleted panel; the active
  // panel gets no successor.
  if (cursor == panel) cursor = panel->nextPanel ? panel->nextPanel : panel->previousPanel;
  if (activePanel == panel) activePanel = nullptr;
  if (panel->previousPanel) panel->previousPanel->nextPanel = panel->nextPanel;
  else firstPanel = panel->nextPanel;
  if (panel->nextPanel) panel->nextPanel->previousPanel = panel->previousPanel;
  panel->previousPanel = panel->nextPanel = nullptr;
  --panelCount;
  delete panel;
  changes |= SubjectChangeModified | SubjectChangeChain;
  return 1;
}

// Null is allowed and leaves no panel active. The old panel keeps PanelOpened, and so stays within
// reach of FindActivable, unless ActivateCloseOld is given.
int PRJC::SetActivePanel(XPNL* panel, uint32_t flags) {
  if (closing || (panel && panel->subject != this)) return 0;
  if (panel == activePanel) return 1;
  if ((flags & ActivateCloseOld) && activePanel) activePanel->state &= ~PanelOpened;
  activePanel = panel;
  if (panel) panel->state |= PanelOpened;
  return 1;
}

int PRJC::LayPanelDepth(XPNL* panel) {
  int i = 0;
  for (XPNL* p = firstPanel; p; p = p->nextPanel, ++i)
    if (p == panel) return i;
  return -1;
}

// Needs a next panel. Turns before, panel, next, after into before, next, panel, after;
// next->nextPanel has to be read before it is overwritten. The reload mark goes to the panel
// passed in, not to its neighbour.
void PRJC::SwapWithNext(XPNL* panel) {
  XPNL* next = panel->nextPanel;
  XPNL* before = panel->previousPanel;
  panel->nextPanel = next->nextPanel;
  if (next->nextPanel) next->nextPanel->previousPanel = panel;
  next->previousPanel = before;
  if (before) before->nextPanel = next;
  else firstPanel = next;
  next->nextPanel = panel;
  panel->previousPanel = next;
  panel->changes |= PanelChangeReload;
}

// Depth 0 is the front of the chain, and the depth reached is returned. With A, B, C, moving A to
// 2 swaps twice and returns 2. A target beyond either end stops at that end, so PanelDepthEnd can
// simply aim at the limit.
int PRJC::SetPanelDepth(XPNL* panel, int depth) {
  int p = closing ? -1 : LayPanelDepth(panel);
  if (p < 0) return -1;
  int t = 0;
  if (depth >= 0) t = depth;
  else if (depth == PanelDepthUp) t = p + 1;
  else if (depth == PanelDepthDown) t = p - 1;
  else if (depth == PanelDepthEnd) t = int(SubjectPanelLimit) - 1;
  while (p < t && panel->nextPanel) SwapWithNext(panel), ++p;
  while (p > t && panel->previousPanel) SwapWithNext(panel->previousPanel), --p;
  return p;
}

int PRJC::MovePanelUp(XPNL* panel) {
  if (!panel || !panel->nextPanel || LayPanelDepth(panel) < 0) return 0;
  SwapWithNext(panel);
  return 1;
}

int PRJC::MovePanelDown(XPNL* panel) {
  if (!panel || !panel->previousPanel || LayPanelDepth(panel) < 0) return 0;
  SwapWithNext(panel->previousPanel);
  // SwapWithNext marked the neighbour it was given, not this panel.
  panel->changes |= PanelChangeReload;
  return 1;
}

int PRJC::LayPanelCount(uint32_t kind) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  int n = 0;
  for (XPNL* p = firstPanel; p; p = p->nextPanel)
    if (!kind || p->kind == kind) ++n;
  return n;
}

// This and the other lookups that return through the cursor share it, and it takes their result
// even when that is null. After a miss LayNextPanel starts again at the front while
// LayPreviousPanel finds nothing, and nested loops over the panels disturb each other. Kind 0
// accepts every kind.
XPNL* PRJC::LayFirstPanel(uint32_t kind) {
  XPNL* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (XPNL* p = firstPanel; p && !found; p = p->nextPanel)
      if (!kind || p->kind == kind) found = p;
  }
  return cursor = found;
}

XPNL* PRJC::LayLastPanel(uint32_t kind) {
  XPNL* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (XPNL* p = firstPanel; p; p = p->nextPanel)
      if (!kind || p->kind == kind) found = p;
  }
  return cursor = found;
}

XPNL* PRJC::LayNextPanel(uint32_t kind) {
  XPNL* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (XPNL* p = cursor ? cursor->nextPanel : firstPanel; p && !found; p = p->nextPanel)
      if (!kind || p->kind == kind) found = p;
  }
  return cursor = found;
}

XPNL* PRJC::LayPreviousPanel(uint32_t kind) {
  XPNL* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    for (XPNL* p = cursor ? cursor->previousPanel : nullptr; p && !found; p = p->previousPanel)
      if (!kind || p->kind == kind) found = p;
  }
  return cursor = found;
}

XPNL* PRJC::LayPanelBy(uint32_t number) {
  XPNL* found = nullptr;
  for (XPNL* p = firstPanel; p && !found; p = p->nextPanel)
    if (p->number == number) found = p;
  return cursor = found;
}

XPNL* PRJC::LayPanelAt(int position) {
  XPNL* p = position < 0 ? nullptr : firstPanel;
  for (int i = 0; p && i < position; ++i) p = p->nextPanel;
  return cursor = p;
}

// Looks for another opened panel in a circle and never returns the start itself. With A, B, C open
// and B active, forwards tries C, then A; backwards tries A, then C, and that wrap moves the
// shared cursor through LayLastPanel.
XPNL* PRJC::FindActivable(uint32_t flags) {
  XPNL* start = activePanel ? activePanel : firstPanel;
  if (!start) return nullptr;
  if (!(flags & CycleBackwards)) {
    for (XPNL* p = start->nextPanel; p; p = p->nextPanel)
      if (p->state & PanelOpened) return p;
    for (XPNL* p = firstPanel; p && p != start; p = p->nextPanel)
      if (p->state & PanelOpened) return p;
    return nullptr;
  }
  for (XPNL* p = start->previousPanel; p; p = p->previousPanel)
    if (p->state & PanelOpened) return p;
  for (XPNL* p = LayLastPanel(0); p && p != start; p = p->previousPanel)
    if (p->state & PanelOpened) return p;
  return nullptr;
}

// The first panel whose picture is valid and can be copied and scaled gives the thumbnail; when
// none does, the old one is erased. A locked thumbnail is left alone in both cases.
void PRJC::MakeThumbnail() {
  for (XPNL* p = firstPanel; p; p = p->nextPanel) {
    if (p->NeedsBuild()) p->Build();
    PXMP* shown = p->LayShown();
    if (!shown || !shown->IsValid()) continue;
    PXMP copy;
    if (!copy.Replicate(*shown)) continue;
    int w = copy.width, h = copy.height;
    // Cross products compare the proportions in 64 bits: 960 x 320 is the wider (61440 over 30720)
    // and becomes 96 x 32, while 100 x 640 becomes 10 x 64. For 5000 x 10 the height would come
    // out as 0 and is raised to 1.
    if (w > SubjectThumbnailWidth || h > SubjectThumbnailHeight) {
      // Fits 96 x 64 keeping the proportions.
      if (int64_t(w) * SubjectThumbnailHeight > int64_t(h) * SubjectThumbnailWidth) {
        h = int(int64_t(h) * SubjectThumbnailWidth / w);
        w = SubjectThumbnailWidth;
      } else {
        w = int(int64_t(w) * SubjectThumbnailHeight / h);
        h = SubjectThumbnailHeight;
      }
      if (w < 1) w = 1;
      if (h < 1) h = 1;
      if (!ScaleImage(copy, w, h, 1)) continue;
    }
    if (thumbnail.locked) return;
    thumbnail.Replicate(copy);
    return;
  }
  if (!thumbnail.locked) thumbnail.Erase();
}
