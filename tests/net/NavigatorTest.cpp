// The navigator: refused fetches (recursion, local files for remote pages,
// mail), addresses that carry their data, shared pictures, waits on the test
// clock, response facts through a server in the test, redirection rules,
// progress messages, and the document cache with its purge and export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "../norvak/HttpServer.h"
#include "EngineRig.h"
#include "FileBytes.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Clock.h"
#include "core/Literals.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/Publication.h"
#include "html/HtmlElement.h"
#include "net/BrowsingStore.h"
#include "widgets/Globals.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "net/Referrer.h"
#include "net/Repository.h"

// Holds the engine's drive, so that no worker empties its ring meanwhile.
struct NTWK_ACCESS {
  // The result has to be checked before the ring is filled: without the drive, a worker could take
  // commands out while the test counts on the ring being full. ReleaseDrive is the matching call
  // at the end of that test.
  static bool TakeDrive(NTWK& n) { return n.TakeDrive(); }
  static bool ReleaseDrive(NTWK& n) { return n.ReleaseDrive(); }
};

namespace {
// Stands in for the program's window. It records what the navigator says or asks, and replies from
// the two switches answer and keepDownloads, so a test can steer a decision and then read what was
// asked.
struct FAKE_OWNER : NVGT_OWNER {
  // Each entry pairs the literal's number with the address. A null address is stored as an empty
  // string, since building a std::string from a null pointer is undefined.
  std::vector<std::pair<int, std::string> > notices;
  std::vector<std::u16string> questions, mails;
  // The reply to a question: 1 accepts, and a test sets 0 to refuse. It stays as set until the
  // test changes it.
  int answer = 1;
  void ShowNotice(int literal, const char* address) override { notices.emplace_back(literal, address ? address : ""); }
  // Copies exactly count characters, so the text needs no terminating zero and the record outlives
  // the caller's buffer.
  int Confirm(const TEXT<char16_t>& q) override {
    questions.emplace_back(q.data, size_t(q.count));
    return answer;
  }
  // The program's path is dropped and the address is kept, so a test proves that a mail program
  // was launched and with what address, not which program it was.
  int LaunchMail(const TEXT<char16_t>&, const TEXT<char16_t>& address) override {
    mails.emplace_back(address.data, size_t(address.count));
    return 1;
  }
  // Set, the owner takes the documents nothing shows, so a test can read one
  // after its fetch: the download worker frees what it is handed at any time.
  bool keepDownloads = false;
  // Documents taken over by Download. They belong to the fixture from then on, and TearDown
  // cancels and deletes them.
  std::vector<DCMT*> kept;
  // Returning 0 declines, so the document goes on to the store's downloads. Returning 1 takes it
  // over, and the record must then be freed by the fixture.
  int Download(DCMT* document) override {
    if (!keepDownloads) return 0;
    kept.push_back(document);
    return 1;
  }
};

// The download forms, recorded: documents no handler shows go there.
struct NO_FORMS : SURF_FORMS {
  // One counter for the three forms. It is not reset within a test, so tests compare it with a
  // value read before the fetch.
  int opened = 0;
  void RunDownloadDialog(DCMT*) override { opened++; }
  void ChoosePath(const TEXT<char16_t>&) override { opened++; }
  void ShowDiscarded(const TEXT<char>&) override { opened++; }
};

// Runs the text through the same parser the navigator's addresses use, so its entry can be
// compared with the entry of a cached document.
WURI Address(const std::string& text) {
  WURI u;
  u.Configure(text.c_str(), nullptr, 0);
  return u;
}

// The length comes from count and not from a terminator, so zero bytes in a body are kept. The
// document must not be null, which is why callers assert it first.
std::string Bytes8(const DCMT* d) { return std::string(reinterpret_cast<const char*>(d->bytes.data), size_t(d->bytes.count)); }

// Wires one navigator to a real engine and store over a temporary folder, with a recorded owner
// and recorded download forms. The engine is not configured here: tests that talk to a server or
// fill the ring call Configure themselves.
class NavigatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Literals.SetLanguage(31);
    std::u16string folder = dir.file16("");
    // The folder is a named local so that its characters stay alive for the whole of the Configure
    // call below.
    store.Configure(folder.c_str());
    store.forms = &forms;
    store.rules = &rules;
    engine.cipherFolder = RuntimeFolder().c_str();
    engine.store = &store;
    navigator.engine = &engine;
    navigator.store = &store;
    navigator.owner = &owner;
    // With this warning off, the questions the owner records come from the rule a test is looking
    // at.
    navigator.settings.warnOnSubmit = false;
  }
  // The kept documents go first, while the navigator and the engine still exist. The engine ends
  // before the store, because it holds a pointer to it.
  void TearDown() override {
    for (DCMT* d : owner.kept) {
      // The cancellation comes before the delete: it needs a live record, and the cache must not
      // be left with a pointer to a freed one.
      NVGT::CancelCacheDocument(d, &engine);
      delete d;
    }
    engine.Terminate();
    store.Terminate();
  }
  // A top page whose document the cache holds.
  DCMT* Root(const char* address) {
    // Allocated bare because MakeCacheLeaf hands it to the cache. Tests must not delete a root.
    DCMT* root = new DCMT();
    WURI u = Address(address);
    // An HTML document with no fetch flags, no parent and no page: the state of a page that stands
    // at the top of its own leaf.
    root->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    navigator.MakeCacheLeaf(root);
    return root;
  }
  // Shortens FetchDocument to the arguments the tests vary. It returns null when the fetch is
  // refused, when the address goes to the mail program, and when a wait runs out, so a test that
  // gets null has to tell these apart by other signs.
  DCMT* Fetch(const std::string& address, unsigned flags, DCMT* parent = nullptr, PAGE* page = nullptr,
              unsigned format = 0, HTML_ELMT* element = nullptr) {
    WURI u = Address(address);
    return navigator.FetchDocument(u, format, flags, parent, page, element, nullptr, 0, 0, nullptr);
  }

  // A page shown by the root; the root's handler, so the cache owns it.
  PAGE* PageOf(DCMT* root) {
    PAGE* page = new PAGE(*root);
    // A root that does not pass through here has a null handler. The trace test for a step without
    // its page depends on that.
    root->handler = page;
    return page;
  }

  // The order of these members matters, as they are destroyed from the last to the first. The
  // navigator goes before the elements, owner, engine and store it points to, and the folder goes
  // last, after whatever wrote files in it.
  TempDir dir;
  NO_FORMS forms;
  LIST<DWNL> rules;
  SURF_MNGR store;
  NTWK engine;
  FAKE_OWNER owner;
  HTML_ELMT elements[4];  // outlive the cache, as a page's tree does
  NVGT navigator;
};

// The flags and the parent together decide a refusal. The same address is refused as an embedded
// fetch and accepted once it is also for display, and a file address is judged by whether the
// parent is remote or local.
TEST_F(NavigatorTest, RecursiveAndLocalFetchesOfPagesAreRefused) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  // The embedded address is the page's own, so following it would make the page load itself again
  // and again.
  EXPECT_EQ(nullptr, Fetch("http://example.org/page.html", FetchEmbedded | FetchDeferred, root, &page, FormatStillGif));
  EXPECT_NE(nullptr, Fetch("http://example.org/page.html", FetchForDisplay | FetchDeferred | FetchEmbedded, root, &page,
                           FormatStillGif));
  EXPECT_EQ(nullptr, Fetch("file:///etc/passwd", FetchEmbedded | FetchDeferred, root, &page, FormatStillGif))
      << "a remote page never reads the user's files";
  // No parent and no page: nothing remote stands behind this request, so the file address is
  // accepted. The document then serves as the local parent of the next fetch.
  DCMT* own = Fetch("file:///tmp/own.png", FetchForDisplay | FetchDeferred);
  ASSERT_NE(nullptr, own) << "the user's own fetch";
  // The parent's address decides here, since no page is passed. With own as parent, the flags that
  // were refused under the remote root now pass.
  EXPECT_NE(nullptr, Fetch("file:///tmp/a.png", FetchEmbedded | FetchDeferred, own, nullptr, FormatStillGif))
      << "a local document may read local files";
  EXPECT_EQ(0, engine.PendingCommands()) << "deferred: nothing started";
}

// A mail address yields no document, so each fetch here returns null, and the outcome has to be
// read from the owner: nothing, then a notice, then a launch once a program is set.
TEST_F(NavigatorTest, MailAddressesGoToTheMailProgram) {
  EXPECT_EQ(nullptr, Fetch("mailto:someone@example.org", 0));
  EXPECT_TRUE(owner.notices.empty()) << "silent without a fetch for display";
  EXPECT_EQ(nullptr, Fetch("mailto:someone@example.org", FetchForDisplay));
  // Two fetches have run by now and there is one notice, so the first, without FetchForDisplay,
  // added none.
  ASSERT_EQ(1u, owner.notices.size());
  EXPECT_EQ(LiteralNoMailProgram, owner.notices[0].first);
  navigator.settings.mailProgram = u"/usr/bin/mail-program";
  EXPECT_EQ(nullptr, Fetch("mailto:someone@example.org", FetchForDisplay));
  ASSERT_EQ(1u, owner.mails.size());
  // The owner receives the whole address with its scheme, not the bare mailbox.
  EXPECT_EQ(u"mailto:someone@example.org", owner.mails[0]);
}

// A navigator that follows the program reads the program's preferences at
// each fetch, its own settings aside: an address with a query goes when
// scripts may send forms, is asked about when only the warning is on, and
// is refused with both off; the mail program is the program's.
TEST_F(NavigatorTest, ANavigatorFollowingTheProgramReadsItsPreferencesAtEachFetch) {
  // Global is shared by the whole test program, so both values are copied before they are changed.
  GLBL_BLCK kept = Global.settings;
  TEXT<char16_t> keptMail = Global.folderSettings[GLBL_DATA::MailApplication];
  // The destructor puts the preferences back even when an ASSERT leaves the test early, so later
  // tests do not inherit them.
  struct RESTORE {
    GLBL_BLCK& kept;
    TEXT<char16_t>& mail;
    ~RESTORE() {
      Global.settings = kept;
      Global.folderSettings[GLBL_DATA::MailApplication] = mail;
    }
  } restore{kept, keptMail};
  navigator.followsProgram = true;
  // Set against the expected results on purpose: if it were read, the rows with send at 0 would be
  // fetched as well.
  navigator.settings.scriptsMaySubmit = true;  // not read
  // The user declines, so the row that asks ends without a document. Row {0, 1} gives one question
  // and null.
  owner.answer = 0;
  // The permission to send outranks the warning: {1, 1} is fetched with no question. With send at
  // 0 the warning decides between asking and plain refusal, so {0, 0} gives null with no question.
  const struct {
    uint8_t send, warn;
    bool fetched;
    size_t questions;
  } cases[] = {{1, 1, true, 0}, {0, 1, false, 1}, {0, 0, false, 0}, {1, 0, true, 0}};
  int n = 0;
  for (const auto& c : cases) {
    Global.settings.scriptsSendForms = c.send;
    Global.settings.warnFormTransmission = c.warn;
    owner.questions.clear();
    // The query is what brings the preferences into play. The running number makes each address
    // new, so a document cached by an earlier row cannot answer, and FetchDeferred keeps the
    // engine from starting it.
    DCMT* d = Fetch("http://example.org/echo?n=" + std::to_string(n++), FetchDeferred);
    EXPECT_EQ(c.fetched, d != nullptr) << "send " << int(c.send) << ", warn " << int(c.warn);
    EXPECT_EQ(c.questions, owner.questions.size()) << "send " << int(c.send) << ", warn " << int(c.warn);
  }
  // The navigator's own mailProgram is still unset, so a launch proves that the program's folder
  // setting was read at this fetch.
  Global.folderSettings[GLBL_DATA::MailApplication] = u"/usr/bin/program-mail";
  EXPECT_EQ(nullptr, Fetch("mailto:someone@example.org", FetchForDisplay));
  EXPECT_TRUE(owner.notices.empty()) << "the program's mail program is set";
  ASSERT_EQ(1u, owner.mails.size());
  EXPECT_EQ(u"mailto:someone@example.org", owner.mails[0]);
}

TEST_F(NavigatorTest, AddressesThatCarryTheirData) {
  // No page shows these documents, so without this they could be freed by the download worker
  // before their bytes are compared.
  owner.keepDownloads = true;
  // The expected bytes show the work done on each address: a script is wrapped in a script
  // element, base64 text is decoded (aGVsbG8= becomes hello), %20 becomes a space, and about:blank
  // is complete with no bytes at all.
  struct Case {
    const char* address;
    std::string bytes;
    short state;
  } cases[] = {
      {"javascript:go(1)", "<script>go(1)</script>", DocumentComplete},
      {"data:text/plain;base64,aGVsbG8=", "hello", DocumentComplete},
      {"data:text/plain,plain%20text", "plain text", DocumentComplete},
      {"about:blank", "", DocumentComplete},
  };
  for (const Case& c : cases) {
    DCMT* d = Fetch(c.address, FetchFreeQuery);
    ASSERT_NE(nullptr, d) << c.address;
    EXPECT_EQ(c.bytes, Bytes8(d)) << c.address;
    EXPECT_EQ(c.state, d->state) << c.address;
  }
  // No format is asked for, so the HTML format found below comes from the scheme.
  DCMT* script = Fetch("javascript:x", 0);
  ASSERT_NE(nullptr, script);
  EXPECT_EQ(FormatHtml, script->format);
  DCMT* about = Fetch("about:blank", 0);
  EXPECT_TRUE(about->presentation & ShowAbout);
  EXPECT_EQ(0, engine.PendingCommands());
}

// A second element gets the first one's picture when that picture is complete and its bytes are
// fewer than NVGT_SHARED_BELOW. The test crosses both conditions in turn, with a new element for
// each fetch.
TEST_F(NavigatorTest, SmallCompletePicturesAreShared) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  HTML_ELMT &first = elements[0], &second = elements[1], &third = elements[2];
  unsigned flags = FetchEmbedded | FetchDeferred;
  DCMT* picture = Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &first);
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(DocumentDeferred, picture->state);
  EXPECT_NE(picture, Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &second))
      << "not shared before it is complete";
  // Nothing loads in this test, so the state and the bytes are set by hand, as a finished fetch
  // would leave them.
  picture->state = DocumentComplete;
  // The largest size that is still shared: 20,480 - 1 = 20,479 bytes.
  std::string bytes(NVGT_SHARED_BELOW - 1, 'p');
  picture->AppendBytes(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()));
  // The counter of held-back fetches. Reusing a picture must leave it alone, while a new deferred
  // document would raise it.
  int deferredBefore = navigator.deferred;
  EXPECT_EQ(picture, Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &third));
  EXPECT_EQ(deferredBefore, navigator.deferred) << "nothing started";
  // The second element is absent because it got a document of its own while the picture was still
  // deferred.
  EXPECT_EQ((std::vector<HTML_ELMT*>{&first, &third}), navigator.LaySharers(picture));
  picture->AppendBytes(reinterpret_cast<const unsigned char*>("p"), 1);  // exactly 20,480 bytes
  HTML_ELMT& fourth = elements[3];
  // Only the size has changed since the third fetch, so the one added byte is what ends the
  // sharing.
  EXPECT_NE(picture, Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &fourth));
}

// Before a shared picture changes kind, every other element of the tree that
// shows it gets a copy of its own; elements showing something else, and the
// embedding element, keep theirs.
TEST_F(NavigatorTest, ASharedPictureIsDedicatedToEachOtherElementShowingIt) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  HTML_NODE top;  // first, second, third and fourth under one node, in order
  // Builds a small tree by hand: branch is the first child, stem the parent and peer the next
  // sibling, null for the last. The dedication needs these links to find the other elements.
  top.branch = &elements[0];
  for (int i = 0; i < 4; i++) {
    elements[i].stem = &top;
    elements[i].peer = i < 3 ? &elements[i + 1] : nullptr;
  }
  unsigned flags = FetchEmbedded | FetchDeferred;
  DCMT* picture = Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &elements[0]);
  ASSERT_NE(nullptr, picture);
  picture->state = DocumentComplete;
  picture->AppendBytes(reinterpret_cast<const unsigned char*>("GIF89a"), 6);
  // Complete and six bytes long, the picture qualifies for sharing, so these two fetches return it
  // and not a new document.
  for (int i : {1, 3}) ASSERT_EQ(picture, Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &elements[i]));
  // A different address, hence a different document. It shows that the dedication leaves elements
  // alone when they do not show the shared picture.
  DCMT* other = Fetch("http://example.org/j.gif", flags, root, &page, FormatStillGif, &elements[2]);
  // The fetches alone do not stand for showing a picture here. The test sets what each element
  // shows, since that is what the dedication compares and replaces.
  for (int i : {0, 1, 3}) elements[i].document = picture;
  elements[2].document = other;
  // Counted before the copies are made. Elements 1 and 3 each add one document to the leaf, which
  // gives before + 2 below.
  size_t before = navigator.LayLeaf(root).size();

  EXPECT_EQ(1, navigator.DedicateSharedDocument(picture, 0));
  EXPECT_EQ(picture, elements[0].document) << "the embedding element keeps it";
  EXPECT_EQ(other, elements[2].document);
  for (int i : {1, 3}) {
    DCMT* own = elements[i].document;
    ASSERT_NE(picture, own) << i;
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(&elements[i], own->element);
    // The copy keeps the address, bytes and state of the original, so the element has nothing to
    // fetch again.
    EXPECT_EQ(picture->address.entry, own->address.entry);
    EXPECT_EQ("GIF89a", Bytes8(own));
    EXPECT_EQ(DocumentComplete, own->state);
    EXPECT_EQ(own, navigator.FindCacheDocument(own, &page)) << "the copy is the page's";
  }
  EXPECT_NE(elements[1].document, elements[3].document) << "one copy each";
  EXPECT_EQ(before + 2, navigator.LayLeaf(root).size());
  // The list was elements 0, 1 and 3 before. Those that received copies have left it, so the
  // picture now belongs to its embedding element alone.
  EXPECT_EQ((std::vector<HTML_ELMT*>{&elements[0]}), navigator.LaySharers(picture));
  // A null document is accepted and counts as done, so callers need no check of their own.
  EXPECT_EQ(1, navigator.DedicateSharedDocument(nullptr, 0));
  // The links are cut because top is a local and ends here, while the elements belong to the
  // fixture and would keep pointing at it.
  for (HTML_ELMT& e : elements) e.stem = e.peer = nullptr;
}

// A content handler reaches the dedication through its hook: the shared
// picture's own navigator gives the other element its copy; a document no
// navigator holds is left as it is.
TEST_F(NavigatorTest, TheHandlersHookDedicatesThroughTheDocumentsNavigator) {
  // Fills the function pointers in HandlerNavigation. They must be set before a handler calls
  // through them, which the next line checks.
  RegisterNavigatorForPages();
  ASSERT_TRUE(HandlerNavigation.dedicate);
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  HTML_NODE top;
  top.branch = &elements[0];
  elements[0].stem = elements[1].stem = &top;
  elements[0].peer = &elements[1];
  unsigned flags = FetchEmbedded | FetchDeferred;
  DCMT* picture = Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &elements[0]);
  ASSERT_NE(nullptr, picture);
  // The fetch writes this field, and it is the hook's way from a bare document to the navigator
  // that holds it.
  ASSERT_EQ(&navigator, picture->navigator);
  picture->state = DocumentComplete;
  picture->AppendBytes(reinterpret_cast<const unsigned char*>("GIF89a"), 6);
  ASSERT_EQ(picture, Fetch("http://example.org/i.gif", flags, root, &page, FormatStillGif, &elements[1]));
  elements[0].document = elements[1].document = picture;

  // Clearing the field imitates a document outside any navigator. It is put back afterwards so
  // that the second call through the hook finds its way.
  NVGT* held = picture->navigator;
  picture->navigator = nullptr;
  HandlerNavigation.dedicate(picture, 0);
  EXPECT_EQ(picture, elements[1].document) << "no navigator: nothing copied";
  picture->navigator = held;
  HandlerNavigation.dedicate(picture, 0);
  EXPECT_EQ(picture, elements[0].document);
  ASSERT_NE(picture, elements[1].document);
  EXPECT_EQ("GIF89a", Bytes8(elements[1].document));
  EXPECT_EQ(&elements[1], elements[1].document->element);
  // The hook has no result to check: the call has to come back without touching the null document.
  HandlerNavigation.dedicate(nullptr, 0);
  // top ends with this test, so the fixture's elements must not keep links to it.
  elements[0].stem = elements[1].stem = elements[0].peer = nullptr;
}

// The leaf of a document is its root's; a root finds its own leaf only when
// asked to, and a retired leaf is found no more.
TEST_F(NavigatorTest, FindingTheLeafOfADocument) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  // Its parent is the root, so it is filed in the root's leaf and can be used below to look that
  // leaf up.
  DCMT* script = Fetch("http://example.org/a.js", FetchDeferred, root, &page);
  ASSERT_NE(nullptr, script);
  NVGT::LEAF* leaf = navigator.FindCacheLeaf(script, 0);
  ASSERT_NE(nullptr, leaf);
  EXPECT_EQ(root, leaf->root);
  EXPECT_EQ(leaf, navigator.FindCacheLeaf(root, NVGT_LEAF_OF_ITSELF));
  // Two outcomes are right: no leaf for rootless documents exists yet, or one exists and its root
  // is null. What must not come back is the root's own leaf.
  NVGT::LEAF* loose = navigator.FindCacheLeaf(root, 0);
  EXPECT_TRUE(loose == nullptr || loose->root == nullptr) << "without the flag: the leaf of rootless documents";
  EXPECT_EQ(nullptr, navigator.FindCacheLeaf(nullptr, NVGT_LEAF_OF_ITSELF));
  // Set by hand to imitate retirement. The leaf is still in place, so the null below comes from
  // the flag alone.
  leaf->flags |= NVGT_LEAF_RETIRED;
  EXPECT_EQ(nullptr, navigator.FindCacheLeaf(script, 0));
  // Cleared again so that the steps after this one meet an ordinary leaf.
  leaf->flags &= ~NVGT_LEAF_RETIRED;
  engine.CancelRequest(script);
}

TEST_F(NavigatorTest, WaitingFetchesEndAtCompletionOrAfterTenSeconds) {
  // This address carries its own content, so the document is finished before the wait begins and
  // the test loses no time.
  DCMT* quick = Fetch("about:blank", FetchWait15s);
  EXPECT_NE(nullptr, quick) << "completed before the wait: at once";

  // From here on time moves only through AdvanceClock, so the ten seconds pass without real
  // waiting.
  UseTestClock();
  std::atomic<bool> done{false};
  // A value no fetch returns. Were it null, the check at the end would pass even if the fetcher
  // had stored nothing.
  DCMT* result = reinterpret_cast<DCMT*>(1);
  // The fetch blocks its caller, so it needs a thread of its own while this one moves the clock.
  // FetchDeferred keeps it from starting, so it cannot complete and the wait has to run out.
  std::thread fetcher([&] {
    result = Fetch("http://example.org/never", FetchWait10s | FetchDeferred);
    done = true;
  });
  // Until the fetcher has parked and its ten seconds passed; the wall-clock
  // limit is for a broken test only.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < limit) AdvanceClock(100);
  // result is an ordinary variable written by the other thread. It may be read only after the
  // join, which also orders the two threads.
  fetcher.join();
  EXPECT_EQ(nullptr, result);
  bool cached = false;
  // The caller got null, so the document has to be looked up by address among the rootless ones.
  // It is there because the wait gave up, not the fetch.
  for (DCMT* d : navigator.LayLeaf(nullptr)) cached |= d->address.entry == Address("http://example.org/never").entry;
  EXPECT_TRUE(cached) << "the document stays cached";
}

// A document fetched to be saved goes to the download worker, which frees
// it; a fetcher waiting on it reads it after it wakes, so the download gets
// a copy and the waiter the document, still cached.
TEST_F(NavigatorTest, SaveOnlyFetchesGoToTheDownloadsAndAWaiterKeepsItsDocument) {
  // One round without a waiter and two with. The wait value is part of the address, so no round
  // can be answered from the cache of an earlier one.
  for (unsigned wait : {0u, unsigned(FetchWait15s), unsigned(FetchWait10s)}) {
    SCOPED_TRACE(wait);
    const std::string address = "data:application/x-test,saved" + std::to_string(wait);
    // The counter runs on through the three rounds, so each is measured from its own start.
    const int opened = forms.opened;
    DCMT* d = Fetch(address, FetchSaveOnly | wait);
    // The download runs on its own worker. The count and the cache are looked at after it has
    // settled, otherwise the result would depend on timing.
    store.SettleDownloads();
    EXPECT_EQ(opened + 1, forms.opened) << "one download";
    bool cached = false;
    for (DCMT* c : navigator.LayLeaf(nullptr)) cached |= c->address.entry == Address(address).entry;
    // Without a waiter the document itself went to the downloads and is gone from the cache. With
    // one, a copy went and the original stays.
    EXPECT_EQ(cached, wait != 0);
    // With no waiter the download worker may already have freed d, so the pointer must not be
    // followed in that round.
    if (!wait) continue;
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("saved" + std::to_string(wait), Bytes8(d));
    EXPECT_EQ(DocumentComplete, d->state);
  }
}

// A save-only fetch whose caller takes the bytes (the search's form
// submission) is read by that caller alone: no download, no spool.
TEST_F(NavigatorTest, ASaveOnlyFetchTheCallerTakesIsNoDownload) {
  // One type without a page to show it and one that is a page, each tried with and without the
  // page format, since a kept result must not depend on how the content could be shown.
  const std::string addresses[] = {"data:application/x-test,taken", "data:text/html,<p>taken"};
  for (const std::string& address : addresses)
    for (unsigned format : {0u, unsigned(FormatPageBit)}) {
      SCOPED_TRACE(address + " " + std::to_string(format));
      const int opened = forms.opened;
      // FetchTakenByCaller makes the difference from the test above: the other flags alone would
      // offer a save-only document as a download.
      DCMT* d = Fetch(address, FetchSaveOnly | FetchWait15s | FetchTakenByCaller | FetchNoStore, nullptr, nullptr,
                      format);
      store.SettleDownloads();
      EXPECT_EQ(opened, forms.opened) << "offered as a download";
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(DocumentComplete, d->state);
      // The expected content is the part after the comma: "taken" for the first address and
      // "<p>taken" for the second.
      EXPECT_EQ(address.substr(address.find(',') + 1), Bytes8(d));
      EXPECT_EQ(nullptr, d->spool.get());
    }
}

TEST_F(NavigatorTest, RedirectionRules) {
  // Lives on the stack, outside the cache: CanRedirect reads and updates the record it is given
  // and needs no leaf.
  DCMT d;
  WURI a = Address("http://example.org/a"), slash = Address("http://example.org/a/");
  WURI folder = Address("http://example.org/"), other = Address("http://other.org/x");
  TEXT<char> same("example.org"), otherDomain("other.org");
  d.Configure(a, 0, FetchForDisplay, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // Each call gives the record, the address left, the address reached and the two domains. A
  // result of 1 follows the redirection and 0 refuses it.
  EXPECT_EQ(1, navigator.CanRedirect(&d, a, slash, same, same));
  EXPECT_EQ(1, navigator.CanRedirect(&d, a, folder, same, same));
  EXPECT_EQ(0, d.redirections) << "to itself with a slash or to its folder: not counted";
  // The same address with no change would lead back here without end.
  EXPECT_EQ(0, navigator.CanRedirect(&d, a, a, same, same));
  for (const char* local : {"file:///etc/passwd", "cache:/x", "stock:x"})
    EXPECT_EQ(0, navigator.CanRedirect(&d, a, Address(local), same, same)) << local << ": a web page to a local one";
  DCMT own;
  WURI ownPage = Address("file:///tmp/own.html");
  own.Configure(ownPage, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(1, navigator.CanRedirect(&own, ownPage, Address("file:///tmp/other.html"), same, same))
      << "a local page to another";
  // Switched on so that the empty list of questions below means something: the setting asks about
  // other domains, and these redirections stay in one.
  navigator.settings.confirmOtherDomain = true;
  // The full number is still available, because neither the uncounted moves nor the refused ones
  // above used any of it. With a limit of eight, n1 to n8 pass and n9 is refused.
  for (int i = 1; i <= NVGT_MAX_REDIRECTIONS; i++) {
    WURI next = Address("http://example.org/n" + std::to_string(i));
    EXPECT_EQ(1, navigator.CanRedirect(&d, a, next, same, same)) << i;
  }
  EXPECT_TRUE(owner.questions.empty()) << "same domain: no question";
  EXPECT_EQ(0, navigator.CanRedirect(&d, a, Address("http://example.org/n9"), same, same)) << "the ninth";

  DCMT post;
  post.Configure(a, 0, FetchPostQuery, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // Switched off, so the question further down can come only from the redirected form and not from
  // the general setting.
  navigator.settings.confirmOtherDomain = false;
  EXPECT_EQ(1, navigator.CanRedirect(&post, a, other, same, otherDomain)) << "not for display: followed";
  // Without this flag the same redirection was followed silently. Display is what brings the user
  // into the decision.
  post.fetchFlags |= FetchForDisplay;
  owner.answer = 0;
  EXPECT_EQ(0, navigator.CanRedirect(&post, a, other, same, otherDomain));
  ASSERT_EQ(1u, owner.questions.size()) << "a post to another domain is asked";
  // The question names the destination, so the user can see where the form's data would go.
  EXPECT_NE(std::u16string::npos, owner.questions[0].find(u"http://other.org/x"));
  owner.answer = 1;
  EXPECT_EQ(1, navigator.CanRedirect(&post, a, other, same, otherDomain));
  // The consent is noted in the document's flags once the user has said yes.
  EXPECT_TRUE(post.fetchFlags & FetchHostConfirmed);
}

TEST_F(NavigatorTest, LargePicturesTellTheirPageOfEveryChunkPast50000Bytes) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  HTML_ELMT& element = elements[0];
  DCMT* picture = Fetch("http://example.org/big.gif", FetchEmbedded | FetchDeferred, root, &page, FormatStillGif,
                        &element);
  ASSERT_NE(nullptr, picture);
  // Five chunks bring the total to 20,000, 40,000, 60,000, 80,000 and 100,000 bytes. The first two
  // stay below 50,000 and are silent, and the third crosses it.
  std::string chunk(20000, 'x');
  std::vector<unsigned> told;
  for (int i = 1; i <= 5; i++) {
    // Messages already waiting in the page's queue are subtracted, so each entry counts what one
    // chunk added.
    unsigned before = page.input.LayCount();
    // The last chunk arrives with the document already complete. It must still produce one
    // message, not one for the chunk and another for the end.
    if (i == 5) picture->state = DocumentComplete;
    navigator.OnReception(nullptr, picture, reinterpret_cast<const unsigned char*>(chunk.data()), long(chunk.size()),
                          i == 5);
    told.push_back(page.input.LayCount() - before);
  }
  EXPECT_EQ((std::vector<unsigned>{0, 0, 1, 1, 1}), told);
}

// Filing a new leaf when the cache is at its limit starts the purge. It passes over leaves that
// are active or marked to be kept, and it stops after NVGT_PURGED_AT_MOST.
TEST_F(NavigatorTest, PurgingOldLeavesSparesActiveKeptAndShownOnes) {
  std::vector<DCMT*> roots;
  for (int i = 0; i < NVGT_LEAVES_BEFORE_PURGE; i++)
    roots.push_back(Root(("http://example.org/" + std::to_string(i)).c_str()));
  // Oldest first: 19, 18, ... are at the tail.
  for (int i = 0; i < NVGT_LEAVES_BEFORE_PURGE; i++) roots[size_t(i)]->SetStateFlags(StateInactive);
  // The two oldest are exempted in different ways, so the purge has to step over them and begin
  // with roots[2].
  roots[0]->presentation |= ShowNeverPurged;
  roots[1]->ClearStateFlags(StateInactive);
  DCMT* fresh = new DCMT();
  WURI u = Address("http://example.org/fresh");
  fresh->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_EQ(1, navigator.MakeCacheLeaf(fresh));
  // One leaf was added and the largest allowed number removed, so the purge ran to its limit
  // although two candidates at the old end were spared.
  EXPECT_EQ(NVGT_LEAVES_BEFORE_PURGE + 1 - NVGT_PURGED_AT_MOST, navigator.LayLeafCount());
  EXPECT_EQ(1u, navigator.LayLeaf(roots[0]).size()) << "kept";
  EXPECT_EQ(1u, navigator.LayLeaf(roots[1]).size()) << "active";
  // This document has been freed with its leaf. The pointer serves here as a key for the lookup
  // and must not be followed.
  EXPECT_EQ(0u, navigator.LayLeaf(roots[2]).size()) << "the oldest purgeable ones go";
  // Past the purge limit: starting at roots[2], the removal ends before it gets here.
  EXPECT_EQ(1u, navigator.LayLeaf(roots[7]).size());
}

TEST_F(NavigatorTest, CacheLookupsAndDelayedFetches) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  // A page can find its own root by address, not just the documents it has loaded.
  EXPECT_EQ(root, navigator.FindCacheDocument(root->address.entry, &page));
  DCMT* a = Fetch("http://example.org/a.js", FetchDeferred, root, &page);
  DCMT* b = Fetch("http://example.org/b.js", FetchDeferred, root, &page);
  ASSERT_TRUE(a && b);
  // Completed by hand to give the page one finished document beside a deferred one, so the next
  // call has something to pass over.
  b->state = DocumentComplete;
  EXPECT_EQ(a, navigator.FindCacheDocument(a->address.entry, &page));
  navigator.FetchDelayedDocuments(&page);
  // Started: its worker may have run the launch already, which fails at once
  // where the network is out of reach.
  EXPECT_TRUE(a->state == DocumentRequested || a->state == DocumentFailed) << a->state;
  EXPECT_EQ(DocumentComplete, b->state) << "only deferred documents start";
  // One launch command went to the engine; its worker may have taken it already.
  EXPECT_LE(engine.PendingCommands(), 1);
  // The launch may still be under way on a worker, so it is cancelled before the fixture takes the
  // document down.
  engine.CancelRequest(a);
}

// A start the engine refuses (its ring full, no launch may wait) fails the
// document and tells its page, as any failed fetch does, so that the page's
// load does not wait for it; a held-back one leaves the deferred count.
TEST_F(NavigatorTest, AStartTheEngineRefusesReachesThePageAsAFailure) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  ASSERT_EQ(1, engine.Configure());
  // While the test holds the drive, the commands posted below stay in the ring.
  ASSERT_TRUE(NTWK_ACCESS::TakeDrive(engine));
  // With no room for waiting launches, a full ring leads to a refusal at once and not to a later
  // start.
  engine.waitingLimit = 0;
  // Each command must be accepted, otherwise the ring would not be exactly full when the first
  // fetch comes.
  for (int i = 0; i < NTWK_RING_SIZE; i++) ASSERT_EQ(1, engine.PostCommand(NetCommand(NTWK_CANCEL, 5000)));
  unsigned told = page.input.LayCount();
  DCMT* now = Fetch("http://example.org/now.gif", FetchEmbedded, root, &page, FormatStillGif, &elements[0]);
  // A refused start still returns a document. The failure is in its state, unlike the fetches
  // refused by a rule, which return null.
  ASSERT_NE(nullptr, now);
  EXPECT_EQ(DocumentFailed, now->state);
  EXPECT_EQ(told + 1, page.input.LayCount()) << "the page is told at once";
  // The failed start must give back its place in the running count, or that count would stay too
  // high from then on.
  EXPECT_EQ(0, navigator.running.load());
  DCMT* later = Fetch("http://example.org/later.gif", FetchEmbedded | FetchDeferred, root, &page, FormatStillGif,
                      &elements[1]);
  ASSERT_NE(nullptr, later);
  EXPECT_EQ(DocumentDeferred, later->state);
  // Read after the deferred fetch, so it includes that one. The refused start has to take it out
  // again, which gives deferred - 1.
  int deferred = navigator.deferred;
  navigator.FetchDelayedDocuments(&page);
  EXPECT_EQ(DocumentFailed, later->state);
  // One message for each failed document: the first fetch told the page once, and this one adds
  // the second.
  EXPECT_EQ(told + 2, page.input.LayCount());
  EXPECT_EQ(deferred - 1, navigator.deferred.load());
  EXPECT_EQ(0, navigator.running.load());
  // Given back before the fixture terminates the engine, as the test is then done with the full
  // ring.
  NTWK_ACCESS::ReleaseDrive(engine);
}

// A script's request documents (their headers kept) are no detached
// documents of the page; freed once the script is done, unless held.
TEST_F(NavigatorTest, AScriptsRequestDocumentsAreItsOwnAndFreedWhenDone) {
  DCMT* root = Root("http://example.org/page.html");
  PAGE& page = *PageOf(root);
  // Its headers are not kept, so it counts as a detached document and is the one entry expected in
  // the list.
  DCMT* sheet = Fetch("http://example.org/s.css", FetchDeferred, root, &page, FormatDefaultStyle);
  // FetchKeepHeaders marks this and the next document as a script's own. Both carry their data, so
  // they are complete without the network.
  DCMT* answer = Fetch("data:text/plain,x", FetchToParent | FetchKeepHeaders, root, &page);
  DCMT* held = Fetch("data:text/plain,y", FetchToParent | FetchKeepHeaders, root, &page);
  ASSERT_TRUE(sheet && answer && held);
  LIST<DCMT*> found;
  ASSERT_EQ(1, navigator.ListDetachedDocuments(&page, found));
  ASSERT_EQ(1, found.count);
  EXPECT_EQ(sheet, found.first->item);
  EXPECT_EQ(1, engine.IsRequestConcluded(answer)) << "delivered at once, nothing went out";
  // Stands for a user of the document who has not finished. While the count is above zero,
  // FreeScriptDocument declines and leaves the record in place.
  held->holds.fetch_add(1);
  EXPECT_EQ(0, navigator.FreeScriptDocument(held)) << "asked again later";
  // Letting go lowers the count but frees nothing: held is still in the leaf at the end of the
  // test.
  held->LetGo();
  EXPECT_EQ(1, navigator.FreeScriptDocument(answer));
  // The freed answer is gone and the others keep their order. The pointer answer must not be
  // followed after the call above.
  EXPECT_EQ((std::vector<DCMT*>{root, sheet, held}), navigator.LayLeaf(root));
}

TEST_F(NavigatorTest, ExportedSubDocumentsStayInsideTheTargetFolder) {
  // A movie shown on its own: it and what it loaded sit in one leaf.
  DCMT* movie = new DCMT();
  WURI mu = Address("http://example.org/movies/m.swf");
  movie->Configure(mu, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // The export copies from stored files, so the record is pointed at one that the test writes
  // itself.
  movie->storagePath.Load(dir.file16("m.bin").c_str());
  Save(dir.file("m.bin"), Bytes{'m'});
  navigator.RegisterCache(movie);
  // The four cases in order: a folder below the movie's, another site, a query with path steps in
  // it, and path steps written as %2e%2e. The last two would climb out of the target folder if
  // they were taken as paths.
  struct Sub {
    const char* address;
    const char* stored;
  } subs[] = {{"http://example.org/movies/sub/a.png", "a.bin"},
              {"http://other.org/x/b.png", "b.bin"},
              {"http://example.org/movies/x.swf?a=/../../f", "c.bin"},
              {"http://example.org/movies/%2e%2e/%2e%2e/escape.png", "d.bin"}};
  for (const Sub& s : subs) {
    DCMT* d = new DCMT();
    WURI u = Address(s.address);
    d->Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    d->storagePath.Load(dir.file16(s.stored).c_str());
    // The file's content is the first letter of its stored name, so an exported file shows which
    // document it came from.
    Save(dir.file(s.stored), Bytes{uint8_t(s.stored[0])});
    navigator.RegisterCache(d);
    // Set after RegisterCache, so the document is filed while it has no parent, in the same leaf
    // as the movie. The link then makes it the movie's sub-document.
    d->parent = movie;
  }
  // Both folders exist before the export, so the test looks at where files are placed and not at
  // the creation of folders.
  mkdir(dir.file("out").c_str(), 0700);
  mkdir(dir.file("out/sub").c_str(), 0700);
  TEXT<char16_t> target;
  target.Load(dir.file16("out/m.swf").c_str());
  EXPECT_EQ(1, navigator.ExportCacheBubble(movie, target));
  EXPECT_EQ(Bytes{'m'}, Load(dir.file("out/m.swf")));
  EXPECT_EQ(Bytes{'a'}, Load(dir.file("out/sub/a.png"))) << "a sub-folder keeps its layout";
  EXPECT_EQ(Bytes{'b'}, Load(dir.file("out/b.png"))) << "another folder: its last segment";
  // The address ends in ?a=/../../f, and the name is taken from the path before the question mark,
  // so the file is x.swf.
  EXPECT_EQ(Bytes{'c'}, Load(dir.file("out/x.swf"))) << "the query names nothing";
  // Files that must not exist: the name at the end of the query, and the escape one and two levels
  // above the target folder.
  EXPECT_TRUE(Load(dir.file("f")).empty());
  EXPECT_TRUE(Load(dir.file("escape.png")).empty());
  EXPECT_TRUE(Load(dir.file("../escape.png")).empty());
}

TEST_F(NavigatorTest, ANewCookieOutdatesTheSitesStoredPages) {
  RPST repository;
  mkdir(dir.file("subject").c_str(), 0700);
  mkdir(dir.file("subject/nav").c_str(), 0700);
  std::u16string root = dir.file16("subject/");
  // The repository works inside the folders made just above, so they have to exist first.
  repository.SetUbication(root.c_str());
  navigator.repository = &repository;
  struct Stored {
    const char* address;
    unsigned format;
  } stored[] = {{"http://www.example.com/a.html", FormatHtml}, {"http://www.example.com/p.gif", FormatStillGif}};
  for (const Stored& s : stored) {
    // The record ends with each round. What remains is the stored copy, which the lookups at the
    // end must find or pass over.
    DCMT d;
    WURI u = Address(s.address);
    d.Configure(u, s.format, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_EQ(1, repository.OpenStorage(&d));
    d.storage.Write("x", 1);
    d.state = DocumentComplete;
    // The copies are dated 100 seconds back, so they are clearly older than the cookie set below.
    d.received = time(nullptr) - 100;
    ASSERT_EQ(1, repository.CloseStorage(&d));
  }
  DCMT page;
  WURI u = Address("http://www.example.com/other.html");
  page.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // The cookie is registered through a page, and this link leads from that page to the navigator
  // and its repository.
  page.navigator = &navigator;
  ASSERT_EQ(1, store.RegisterCookie(&page, "c=1; path=/"));
  // Settled before the lookups, so they see the stored pages as the cookie left them.
  repository.Settle();
  DCMT html, picture;
  WURI a = Address(stored[0].address), b = Address(stored[1].address);
  // Both are asked for with format 0, so the caller does not say which one is the page and which
  // the picture.
  html.Configure(a, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  picture.Configure(b, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, navigator.FindStorage(&html)) << "fetched again";
  EXPECT_EQ(1, navigator.FindStorage(&picture)) << "pictures keep their copy";
  // The repository is a local and ends before the fixture's navigator, which must not keep its
  // address.
  navigator.repository = nullptr;
}

// ---- the trace -------------------------------------------------------------------

// A step whose page is gone cannot be shown: the position stays where it
// is, so Back and Forward still lead from the page shown.
TEST_F(NavigatorTest, AStepWithoutItsPageLeavesThePositionAlone) {
  DCMT* first = Root("http://example.org/1");
  DCMT* second = Root("http://example.org/2");
  PAGE* two = PageOf(second);
  // The second page alone is open. The first root gets no page at all, which is asserted before
  // the step back.
  two->flags.fetch_or(PBLC::SessionOpen);
  ASSERT_EQ(1, navigator.WriteTrace(first, first->address.entry, PAIR(0, 0), 0));
  ASSERT_EQ(1, navigator.WriteTrace(second, second->address.entry, PAIR(0, 0), 0));
  ASSERT_EQ(nullptr, first->handler);
  EXPECT_EQ(0, navigator.ReachTrace(-1));
  EXPECT_EQ(second, navigator.LayTraceDocument(0)) << "still on the second step";
  // The step is still recorded and can be looked at. What failed is going to it.
  EXPECT_EQ(first, navigator.LayTraceDocument(-1));
  EXPECT_EQ(nullptr, navigator.LayTraceDocument(1)) << "nothing forward";
}

TEST_F(NavigatorTest, BackAndForwardThroughShownPages) {
  DCMT* first = Root("http://example.org/1");
  DCMT* second = Root("http://example.org/2");
  PAGE* one = PageOf(first);
  PAGE* two = PageOf(second);
  // Both pages are open, so each step has something to show and the refusals below come from the
  // ends of the trace.
  for (PAGE* p : {one, two}) p->flags.fetch_or(PBLC::SessionOpen);
  ASSERT_EQ(1, navigator.WriteTrace(first, first->address.entry, PAIR(0, 0), 0));
  ASSERT_EQ(1, navigator.WriteTrace(second, second->address.entry, PAIR(0, 0), 0));
  EXPECT_EQ(0, navigator.ReachTrace(1)) << "nothing forward yet";
  // The step back reaches the page as a message in its queue, so the queue's length is read first.
  unsigned before = one->input.LayCount();
  ASSERT_EQ(1, navigator.ReachTrace(-1));
  EXPECT_EQ(first, navigator.LayTraceDocument(0));
  EXPECT_EQ(before + 1, one->input.LayCount()) << "an open page restores its viewport";
  EXPECT_EQ(second, navigator.LayTraceDocument(1)) << "forward is possible";
  EXPECT_EQ(0, navigator.ReachTrace(-1));

  // A new page from here ends the forward steps and retires their leaves.
  second->SetStateFlags(StateInactive);
  DCMT* third = Root("http://example.org/3");
  // The trace stood on its first step. Writing here drops the step to the second page and appends
  // this one, so the count stays at two.
  ASSERT_EQ(1, navigator.WriteTrace(third, third->address.entry, PAIR(0, 0), 0));
  EXPECT_EQ(2, navigator.LayTraceCount());
  EXPECT_EQ(nullptr, navigator.LayTraceDocument(1));
  EXPECT_TRUE(navigator.LayLeaf(second).empty()) << "retired";

  // A reload replaces the step.
  DCMT* again = Root("http://example.org/3");
  // The flag makes WriteTrace overwrite the current step. Without it the same address would be
  // added as a third.
  again->fetchFlags |= FetchReplaceStep;
  ASSERT_EQ(1, navigator.WriteTrace(again, again->address.entry, PAIR(0, 0), 0));
  EXPECT_EQ(2, navigator.LayTraceCount());
  EXPECT_EQ(again, navigator.LayTraceDocument(0));
}

TEST_F(NavigatorTest, ContentHandlersFetchAndEnterTheTraceThroughTheirHooks) {
  RegisterNavigatorForPages();
  ASSERT_TRUE(HandlerNavigation.fetch && HandlerNavigation.exportCache && HandlerNavigation.recordVisit);
  WURI u = Address("data:text/plain,from%20a%20handler");
  // The address carries its content, so the handler gets a finished document with %20 already
  // turned into a space.
  DCMT* d = HandlerNavigation.fetch(&navigator, u, 0, FetchFreeQuery, nullptr, nullptr, nullptr, u"");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ("from a handler", Bytes8(d));
  DCMT* shown = Root("http://example.org/book.pdf");
  HandlerNavigation.recordVisit(&navigator, shown, 0);
  // One step in all: the visit was recorded, and the earlier fetch through the hook entered none.
  EXPECT_EQ(1, navigator.LayTraceCount());
  EXPECT_EQ(shown, navigator.LayTraceDocument(0));
}

TEST_F(NavigatorTest, DeletingALeafRemovesItsSteps) {
  DCMT* first = Root("http://example.org/1");
  DCMT* second = Root("http://example.org/2");
  navigator.WriteTrace(first, first->address.entry, PAIR(0, 0), 0);
  navigator.WriteTrace(second, second->address.entry, PAIR(0, 0), 0);
  // Makes the second leaf purgeable. The first one is left active and stays.
  second->SetStateFlags(StateInactive);
  ASSERT_TRUE(navigator.PurgeCache(first));
  // The trace held two steps and stood on the second. Its leaf took its step along, so no step is
  // left pointing at a freed document.
  EXPECT_EQ(1, navigator.LayTraceCount());
  EXPECT_EQ(first, navigator.LayTraceDocument(0)) << "the current step moved back to the one before";
}

// A document fetched held stays while a closed layer's leaves are purged,
// until its user lets it go.
TEST_F(NavigatorTest, AHeldDocumentIsNotPurged) {
  DCMT* fetched = Fetch("data:text/html,<p>opened", FetchFreeQuery | FetchHeld);
  ASSERT_NE(nullptr, fetched);
  EXPECT_EQ(0u, fetched->fetchFlags & FetchHeld) << "the request is not kept with the record";
  // The hold is taken inside the fetch, so there is no moment in which the caller has the document
  // and a purge could still take it.
  EXPECT_EQ(1, fetched->holds.load());
  fetched->LetGo();
  DCMT* plain = Fetch("data:text/html,<p>plain", FetchFreeQuery);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(0, plain->holds.load());

  DCMT* first = Root("http://example.org/1");
  DCMT* closed = Root("http://example.org/2");
  // The leaf is inactive and would be purged, so the hold is the one thing that keeps it. The two
  // purges below differ by nothing but LetGo.
  closed->holds.fetch_add(1);
  closed->SetStateFlags(StateInactive);
  EXPECT_FALSE(navigator.PurgeCache(first));
  closed->LetGo();
  EXPECT_TRUE(navigator.PurgeCache(first));
}

TEST(ViewerPages, SizesOfShownDocuments) {
  // hasArea tells a missing area from an empty one: when it is false a null pointer is passed and
  // the default for the format applies. A planned picture of 600 by 400 gives a window of 650 by
  // 450, which is 50 more each way.
  struct Case {
    unsigned format;
    AREA planned;
    bool hasArea;
    PAIR size;
  } cases[] = {
      {FormatStillGif, AREA(16, 16, 0, 0), true, PAIR(366, 366)},
      {FormatStillGif, AREA(600, 400, 0, 0), true, PAIR(650, 450)},
      {0x20100001, AREA(), false, PAIR(875, 250)},
      {0x10001001, AREA(), false, PAIR(570, 700)},
      {FormatStillGif, AREA(0, 0, 800, 200), true, PAIR(550, 250)},
      {FormatStillGif, AREA(), false, PAIR(450, 300)},
  };
  for (const Case& c : cases) {
    PAIR got = NVGT::ViewerSize(c.format, c.hasArea ? &c.planned : nullptr);
    EXPECT_EQ(c.size.x, got.x) << std::hex << c.format;
    EXPECT_EQ(c.size.y, got.y) << std::hex << c.format;
  }
}

// ---- through the engine ------------------------------------------------------------

TEST_F(NavigatorTest, ResponseFactsReachTheDocument) {
  HTTP_SERVER server;
  server.Start();
  std::string body = "report";
  // Two headers come twice on purpose: both cookies must be kept, while of the two policies one
  // has to win.
  server.Add(ANSWER{"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nSet-Cookie: a=1\r\n"
                    "Set-Cookie: b=2\r\nReferrer-Policy: no-referrer\r\nReferrer-Policy: origin\r\n"
                    "Content-Location: /files/report.final.pdf\r\nContent-Length: 6\r\nConnection: close\r\n\r\n" +
                        body,
                    {},
                    true});
  ASSERT_EQ(1, engine.Configure());
  std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  // FetchKeepHeaders is what leaves the header list on the document for the count at the end.
  DCMT* d = Fetch(address, FetchWait15s | FetchKeepHeaders);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(DocumentComplete, d->state);
  EXPECT_EQ("report", Bytes8(d));
  EXPECT_EQ(std::string("text/plain"), std::string(d->mime.data, size_t(d->mime.count)));
  EXPECT_EQ(REFERRER_ORIGIN, d->referrerPolicy) << "the second policy holds";
  // The name comes from Content-Location, as the fetched address is a bare slash. report.final.pdf
  // is split at its first dot, and the extension is the piece up to the next one.
  EXPECT_EQ(std::string("report"), std::string(d->address.name.data, size_t(d->address.name.count)));
  EXPECT_EQ(std::string("final"), std::string(d->address.extension.data, size_t(d->address.extension.count)));
  TEXT<char> cookies;
  EXPECT_EQ(2, store.FindCookiesFor(d, cookies, COOK_WITH_HTTPONLY));
  // The answer has eight header lines under six different names, so the bound holds whether
  // repeated ones are listed apart or together.
  EXPECT_GE(d->headers.count, 6);
  // The engine is stopped while the server is still there to talk to.
  engine.Terminate();
  server.Stop();
}

// The announced length gives the kept bytes their room once (the pieces then
// land without moving); a length past the bound is not trusted with memory.
TEST_F(NavigatorTest, TheAnnouncedLengthSizesTheKeptBytesUpToABound) {
  // In the first row the announced and the sent length agree. In the other two the server closes
  // after 70,000 bytes, and what arrived is still expected in full.
  struct Case {
    long announced;
    long sent;
    bool exact;  // the room is the announced length, no more
  } cases[] = {
      {100000, 100000, true},
      {NVGT_RESERVE_LIMIT + 1, 70000, false},
      {2000000000L, 70000, false},
  };
  ASSERT_EQ(1, engine.Configure());
  for (const Case& c : cases) {
    // A new server for each round, so an answer or connection left from one row cannot reach the
    // next.
    HTTP_SERVER server;
    server.Start();
    std::string body(size_t(c.sent), 'p');
    // Every seventh byte is varied, so a piece that is lost, doubled or put in the wrong place
    // changes the comparison.
    for (size_t i = 0; i < body.size(); i += 7) body[i] = char('a' + i % 23);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(c.announced) + "\r\nConnection: close\r\n\r\n";
    // Cut into several writes, so the body comes in several pieces.
    server.Add(ANSWER{head + body, {head.size() + 1000, head.size() + 40000}, true});
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/b" + std::to_string(c.announced);
    DCMT* d = Fetch(address, FetchWait15s);
    ASSERT_NE(nullptr, d) << c.announced;
    EXPECT_EQ(body, Bytes8(d)) << c.announced;
    // Equal capacity shows one reservation of the right size. In the other rows the room must
    // follow what arrived: below 4 x 70,000 = 280,000 bytes, far less than was announced.
    if (c.exact)
      EXPECT_EQ(c.announced, d->bytes.capacity);
    else
      EXPECT_LT(d->bytes.capacity, 4 * c.sent) << c.announced;
    server.Stop();
  }
  engine.Terminate();
}

// A server's redirection is checked as the fetch it leads to: a web page
// never reaches the user's files, the program's own schemes or another
// protocol through one; the document fails and the console says why.
TEST_F(NavigatorTest, ARedirectionLeadsToWebPagesOnly) {
  CONSOLE_LINES console;
  // Attached before the engine is configured, so nothing it reports is missed.
  engine.AttachConsole(&console);
  HTTP_SERVER server;
  server.Start();
  ASSERT_EQ(1, engine.Configure());
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  // FILE in capitals shows that schemes are compared without regard to case. The ftp and gopher
  // targets use the test server's own port, so the scheme is what rules them out and not the host.
  const std::string targets[] = {"file:///etc/passwd", "FILE:/etc/hostname", "cache:/etc/passwd", "stock:page",
                                 "ftp://127.0.0.1:" + std::to_string(server.port) + "/etc/passwd",
                                 "gopher://127.0.0.1:" + std::to_string(server.port) + "/0/etc/passwd",
                                 "data:text/plain,planted", "javascript:alert(1)"};
  int n = 0;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // Tried with and without display, since some refusals elsewhere depend on that flag and this
    // one must not.
    for (unsigned flags : {unsigned(FetchWait15s), unsigned(FetchWait15s | FetchForDisplay)}) {
      server.Add(ANSWER{"HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n", {}, false});
      // Cleared for each fetch, so the message found below belongs to this redirection and not to
      // an earlier one.
      console.Clear();
      DCMT* d = Fetch(origin + "/r" + std::to_string(n++), flags);
      // The first request was a proper one, so there is a document to return. The refusal shows in
      // its state and in its having no bytes.
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(DocumentFailed, d->state);
      EXPECT_EQ(0, d->bytes.count) << Bytes8(d);
      EXPECT_TRUE(d->address.IsNetwork()) << "the address stays the server's";
      EXPECT_TRUE(console.Has(u"redirection not allowed"));
    }
  }
  // Another web page is followed, to https as well as http.
  server.Add(ANSWER{"HTTP/1.1 302 Found\r\nLocation: " + origin + "/there\r\nContent-Length: 0\r\n\r\n", {}, false});
  // The second of two answers in line: the first sends the engine on to /there, and this one is
  // what it finds.
  server.Add(ANSWER{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nhere", {}, false});
  DCMT* d = Fetch(origin + "/followed", FetchWait15s);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(DocumentComplete, d->state);
  EXPECT_EQ("here", Bytes8(d));
  // Ended here and not left to TearDown, because console is a local and the engine was given its
  // address.
  engine.Terminate();
  server.Stop();
}
}  // namespace
