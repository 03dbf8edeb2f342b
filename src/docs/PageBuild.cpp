// A page's construction, its erasure for reuse and its teardown, each in a
// fixed order with bounded waits.
#include "core/Services.h"
#include "docs/Page.h"
#include "widgets/MenuWidget.h"

PAGE_PART* (*MakePageComposer)(PAGE&) = nullptr;
PAGE_PART* (*MakePageScriptHost)(PAGE&) = nullptr;

PAGE::PAGE(DCMT& shown)
    : PBLC(shown), scriptHost(nullptr), composer(nullptr), mutationHead(nullptr), mutationTail(nullptr),
      mutationCount(0), mutationSequence(0), reflow{0, 0, 0, 0}, reubicationDue(0), pointerMode(0), linkElement(nullptr),
      linkAddress(nullptr), linkTarget(nullptr), followedLink(nullptr), pressed(nullptr), frameBorder(nullptr), pointerShape(0), statusElement(nullptr),
      author(nullptr), description(nullptr),
      baseTarget(nullptr), linkColour(DefaultLinkColour), visitedColour(DefaultVisitedColour), baseFontSize(DefaultFontSize),
      openForm(nullptr), generatedWord(0), startTime(0), interaction{0, 0}, focus(nullptr), target(nullptr),
      pointerWidget(nullptr), menu(nullptr), menuDocument(nullptr), gallerySubject(nullptr), menuLink(nullptr), pointer(Unset, Unset),
      press(Unset, Unset), keyState(0), balancingTimer(0), transitionTimer(0), reubicationTimer(0), caretTimer(0),
      caretSeen(nullptr), caretSeenOffset(-1), caretDue(0),
      permissions(0), scriptCount(0), pending(0), writeNesting(0), fragment(nullptr), menuPoint(Unset, Unset), keyCode(0), keyCharacter(0),
      keyModifiers(0) {
  // The tree's nodes come from its pool, in the order the parser makes
  // them, so layout walks them through few pages.
  tree.UseArena();
  // The parts in member order: script host, then composer.
  if (MakePageScriptHost) scriptHost = MakePageScriptHost(*this);
  if (MakePageComposer) composer = MakePageComposer(*this);
  shown.presentation |= ShowPage;
}

// Each timer job is stopped and waited for (at most 3 s), so that its
// callback never runs on a page being reset or freed.
void PAGE::EndTimers() {
  for (uint32_t* ticket : {&balancingTimer, &transitionTimer, &reubicationTimer, &caretTimer}) {
    if (*ticket) JoinService(ServiceTimer, *ticket, TimerGraceMs);
    *ticket = 0;
  }
}

void PAGE::DeleteMenu() {
  MENU_WDGT* m = menu;
  menu = nullptr;
  delete m;
}

void PAGE::EmptyTree() {
  tree.state = HTML_TREE_TEARDOWN;
  tree.Free();
  tree.Init();
}

// Erase frees in the order the lists were filled; the destructor in reverse.
void PAGE::FreeLists(bool teardown) {
  if (teardown) {
    transitions.Clear();
    FreeMutations();
    traffic.Erase();
    // The page goes with its leaf, which frees them.
    releasedScripts.Erase();
    delegates.Erase();
    guests.Erase();
    sequenced.Erase();
    chunks.Erase();
    styleDocuments.Erase();
  } else {
    styleDocuments.Erase();
    chunks.Erase();
    sequenced.Erase();
    guests.Erase();
    delegates.Erase();
    traffic.Erase();
    FreeReleasedScripts();
    FreeMutations();
    transitions.Clear();
  }
}

void PAGE::Erase() {
  EndTimers();
  DeleteMenu();
  document->presentation |= ShowPage;
  author = description = baseTarget = nullptr;
  linkColour = DefaultLinkColour;
  visitedColour = DefaultVisitedColour;
  baseFontSize = DefaultFontSize;
  openForm = nullptr;
  permissions = 0;
  scriptCount = 0;
  pending = 0;
  writeNesting = 0;
  fragment = nullptr;
  startTime = 0;
  heldSheets.clear();
  interaction[0] = interaction[1] = 0;
  focus = target = nullptr;
  pointerWidget = nullptr;
  activeWidget = nullptr;
  activeOwner = nullptr;
  menuDocument = nullptr;
  menuLink = nullptr;
  pointer = press = PAIR(Unset, Unset);
  keyState = 0;
  reubicationDue = 0;
  pointerMode = 0;
  reflow = RFLW{0, 0, 0, 0};
  linkElement = followedLink = frameBorder = nullptr;
  pressed = nullptr;
  pointerShape = 0;
  statusElement = nullptr;
  linkAddress = linkTarget = nullptr;
  // The worker stops before the parts it may be using are erased; a script
  // it runs is made to end first.
  if (PAGE_SCRIPTS* scripts = Scripts()) {
    scripts->Interrupt();
    scripts->Withdraw();
  }
  StopWorker(EraseGraceMs);
  if (composer) composer->Erase();
  styles.Erase();
  if (scriptHost) scriptHost->Erase();
  parser.Erase();
  EmptyTree();
  atoms.Erase();
  FreeLists(false);
  PBLC::Erase();
}

PAGE::~PAGE() {
  // A worker still running would use the members freed below; a script it
  // runs is made to end first.
  if (PAGE_SCRIPTS* scripts = Scripts()) scripts->Interrupt();
  StopWorker(EraseGraceMs);
  EndTimers();
  DeleteMenu();
  elementText.Free();
  generated.Free();
  FreeLists(true);
  PAGE_PART* part = composer;
  composer = nullptr;
  delete part;
  styles.Erase();
  part = scriptHost;
  scriptHost = nullptr;
  delete part;
  parser.Erase();
  EmptyTree();
  atoms.Erase();
}
