// A page loading its source: the character-set guess, readiness states and
// load events, scripts in document order, script-written source, linked
// documents and frames, all with a recording script host and a fake
// navigator, on the test clock.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "style/ElementConfigure.h"

namespace {

// An empty text gives an empty string without its data being read.
std::string Utf8(const TEXT<char16_t>& t) {
  TEXT<char> out;
  if (t.count) UNCD::EncodeUtf8(t.data, int(t.count), out);
  return out.count ? std::string(out.data, size_t(out.count)) : std::string();
}

// ---- the character-set guess ---------------------------------------------------------------

struct GUESS {
  const char* name;
  std::string bytes;
  const char* charset;  // null: nothing predicted
};

// Three bytes of tag and 1030 of filler put the tail at offset 1033, beyond the first 1024 bytes.
std::string After1024(const std::string& tail) { return "<p>" + std::string(1030, 'x') + tail; }

TEST(CharsetGuess, PredictsFromTheFirstBytes) {
  // A declaration counts at the very start and with double quotes; otherwise the metas are looked
  // through, and a name that is not known is passed over for the next. A meta naming UTF-16 gives
  // UTF-8, since it could not have been read byte by byte in UTF-16.
  const GUESS cases[] = {
      {"declaration in double quotes", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><p>", "ISO-8859-2"},
      {"declaration in capitals", "<?XML version=\"1.0\" ENCODING=\"windows-1251\"?>", "windows-1251"},
      {"declaration in single quotes falls to the meta",
       "<?xml version='1.0' encoding='ISO-8859-2'?><meta charset=\"koi8-r\">", "KOI8-R"},
      {"declaration in single quotes alone", "<?xml version='1.0' encoding='ISO-8859-2'?><p>", nullptr},
      {"meta charset", "<html><head><meta charset=\"windows-1252\"></head>", "windows-1252"},
      {"meta charset bare, self-closed", "<meta charset=iso-8859-15/>", "ISO-8859-15"},
      {"meta content type", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=iso-8859-7\">",
       "ISO-8859-7"},
      {"meta content with single quotes", "<meta content='text/html; charset=windows-1250'>", "windows-1250"},
      {"a tag that begins with meta", "<metadata charset=\"koi8-r\">", nullptr},
      {"charset with space before the value", "<meta charset= koi8-r>", nullptr},
      {"an unknown name, then a known one", "<meta charset=nonesuch><meta charset=utf-8>", "UTF-8"},
      {"a meta naming UTF-16 cannot be in UTF-16", "<meta charset=\"UTF-16LE\">", "UTF-8"},
      {"a meta naming UTF-16 by content", "<meta content=\"text/html; charset=utf-16\">", "UTF-8"},
      {"meta in capitals after words of its letters",
       "<p>Mom met a metal metaphor</p><mEtA charset=koi8-r>", "KOI8-R"},
      {"meta starting where a longer run of its first letter ends", "<mmmeta charset=koi8-r><meta>", nullptr},
      {"meta ending the head", "<p>x</p><meta", nullptr},
      {"meta after byte 1024", After1024("<meta charset=\"koi8-r\">"), nullptr},
      {"meta without its closing bracket", "<meta charset=\"koi8-r\"", nullptr},
      {"nothing", "<p>plain", nullptr},
      {"a declaration after the start is none", " <?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", nullptr},
      {"a declaration cut short", "<?xm", nullptr},
  };
  for (const GUESS& c : cases) {
    unsigned id = PAGE::PredetectCharset(reinterpret_cast<const unsigned char*>(c.bytes.data()), int(c.bytes.size()));
    // A row without a charset expects 0, the value for no guess.
    unsigned expected = c.charset ? UNCD::FindCharset(c.charset) : 0;
    // An unknown name also gives 0, which would make a row pass by agreeing with no guess at all.
    // The name must therefore be known before it is compared.
    if (c.charset) {
      ASSERT_NE(expected, 0u) << c.charset;
    }
    EXPECT_EQ(id, expected) << c.name;
  }
}

TEST(CharsetGuess, NeverReadsPastTheDataItIsGiven) {
  // The meta is cut by the length: the bytes after it must not be read.
  std::string s = "<meta charset=\"koi8-r\">";
  // The block holds exactly the 12 bytes that end inside the word charset, so a read beyond the
  // length leaves the allocation, where a memory checker can see it.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[12]);
  memcpy(exact.get(), s.data(), 12);
  EXPECT_EQ(PAGE::PredetectCharset(exact.get(), 12), 0u);
  // A negative length reads up to the first NUL.
  std::string z = "<meta charset=koi8-r>";
  EXPECT_EQ(PAGE::PredetectCharset(reinterpret_cast<const unsigned char*>(z.c_str()), -1),
            UNCD::FindCharset("koi8-r"));
  // A null pointer gives no guess even when the length claims there is data.
  EXPECT_EQ(PAGE::PredetectCharset(nullptr, 10), 0u);
}

// ---- a recording script host and a fake navigator --------------------------------------------

class RECORDER : public PAGE_SCRIPTS {
public:
  explicit RECORDER(PAGE& p) : page(p) {}
  void Erase() override {}
  // Logs the text before acting on it, so an outer script stands before the scripts its own
  // writing may cause. The text "fail" is the one that reports failure.
  int Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) override {
    std::string s = Utf8(text);
    log.push_back("eval " + s);
    lastFlags = flags;
    // A script of the form "write:<html>" writes into its page.
    if (s.rfind("write:", 0) == 0) {
      TEXT<char16_t> written;
      // The prefix is six characters long; what follows it is the markup to write.
      written.Load(text.data + 6, text.count - 6);
      // The script is handed over as the writer, which lets the page place the new content right
      // after it.
      page.GenerateSource(written, FormatHtml, script, PAGE::WriteText);
    }
    return s != "fail";
  }
  int RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) override {
    // One bit per hook number marks the node as listening, the same bits that a test sets on the
    // root by hand to stand for listeners of the document.
    node->hooked |= uint64_t(1) << hook;
    log.push_back("register " + std::to_string(hook) + " " + Utf8(text));
    return 1;
  }
  int ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned) override {
    // An event with data gets the code of its first character added. A search for the bare entry,
    // such as "hook 25", therefore matches events without data only.
    std::string entry = "hook " + std::to_string(hook);
    if (event.data.count) entry += " data " + std::to_string(unsigned(event.data.data[0]));
    log.push_back(entry);
    return 1;
  }
  int ExecuteOrder(unsigned, unsigned) override { return 0; }
  void HandleTraffic(DCMT*, const unsigned char*, long length, int) override {
    log.push_back("traffic " + std::to_string(length));
  }
  int HasPendingWork() override { return tasks > 0; }
  // Counts the calls but leaves the number of tasks alone, so work stays pending until the test
  // sets it to 0.
  int DispatchPendingTasks() override {
    ++dispatches;
    return tasks > 0;
  }

  PAGE& page;
  std::vector<std::string> log;
  unsigned lastFlags = 0;
  int tasks = 0;
  int dispatches = 0;
};

struct FETCH {
  std::string address;
  unsigned format, fetchFlags, presentation;
  DCMT* document;
};

// Owns the documents, while the list of fetches below keeps plain pointers to them. A test may
// empty that list between rounds, and the documents live on here for pages that still refer to
// them.
std::deque<std::unique_ptr<DCMT>> Fetched;
std::vector<FETCH> Fetches;

// As the navigator does, a complete picture fetched again for another
// element is shared, and delivered again, rather than fetched anew.
DCMT* SharedPicture(const WURI& address, unsigned format, PAGE* page, HTML_ELMT* element) {
  constexpr unsigned PictureFormat = 0x10000;  // the format a page asks pictures in
  // A request for something other than a picture, or without an element, is never shared.
  if (!(format & PictureFormat) || !element) return nullptr;
  // Looks for a finished document with the same interned address. One that is still requested or
  // has failed is not shared, so its address is fetched anew.
  for (auto& d : Fetched)
    if (d->address.entry == address.entry && d->state == DocumentComplete) {
      d->SetStateFlags(StateShared);
      // The page gets the same message as for a fresh arrival and serves it when its events are
      // next dispatched, not during this call.
      page->PostMessage(PAGE::MsgDocumentData, PBLC::ToMessageRing, long(reinterpret_cast<intptr_t>(d.get())), 0);
      return d.get();
    }
  return nullptr;
}

DCMT* FakeFetch(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                HTML_ELMT* element, unsigned size, unsigned presentation) {
  // A shared picture returns before anything is recorded, so the number of fetches counts the
  // documents really asked for.
  if (DCMT* shared = SharedPicture(address, format, page, element)) return shared;
  Fetched.emplace_back(new DCMT());
  DCMT* d = Fetched.back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  // The document stays in this state until the test ends it, which lets a test choose the order
  // and the outcome of arrivals.
  d->state = DocumentRequested;
  Fetches.push_back({address.entry.LayData(), format, fetchFlags, presentation, d});
  return d;
}

const PAGE_NAVIGATION FakeNavigation = {FakeFetch, nullptr, nullptr};

WURI Address(const char* text) {
  WURI u;
  u.Configure(text, nullptr, 0);
  return u;
}

// A page on a document of its own, with a recorder as its script host.
class PageLoad : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    Fetched.clear();
    Fetches.clear();
    PageSettings = PAGE_SETTINGS();
    RegisterPageNavigation(&FakeNavigation);
    // Has to be in place before Open, which makes the page and its script host.
    MakePageScriptHost = [](PAGE& p) -> PAGE_PART* { return new RECORDER(p); };
  }
  void TearDown() override {
    // The page goes first because it was built on the document and its elements may point to
    // fetched ones. The hooks are cleared last, since they are global and would reach later tests.
    page.reset();
    document.reset();
    Fetched.clear();
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
    PageSettings = PAGE_SETTINGS();
  }
  // May be called again within a test. The old page is dropped before its document is replaced,
  // and the new page starts with an empty log.
  void Open(const char* address = "http://example.org/dir/index.html") {
    page.reset();
    document.reset(new DCMT());
    WURI u = Address(address);
    document->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    // Any non-null navigator: the fake navigation never looks at it.
    document->navigator = reinterpret_cast<NVGT*>(&Fetched);
    page.reset(new PAGE(*document));
    ASSERT_EQ(page->OpenSession(), 1);
  }
  RECORDER& Scripts() { return *static_cast<RECORDER*>(page->scriptHost); }
  // With last false the source stays open and more can follow, so a test can act while the page is
  // still parsing. The page's messages are served in either case.
  void Feed(const std::string& bytes, bool last = true) {
    page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()),
                      last);
    page->DispatchEvents(0);
  }
  // A fetched document arrives complete (or failed) and the page is told.
  void Complete(DCMT* d, const std::string& body, short state = DocumentComplete) {
    // The bytes and the state are set before the message is posted, so the page finds the document
    // finished when it is told of it.
    d->AppendBytes(reinterpret_cast<const unsigned char*>(body.data()), long(body.size()));
    d->state = state;
    page->PostMessage(PAGE::MsgDocumentData, PBLC::ToMessageRing, long(reinterpret_cast<intptr_t>(d)), 0);
    page->DispatchEvents(0);
  }
  std::vector<std::string> Evaluated() {
    std::vector<std::string> out;
    // Keeps the evaluated scripts in their order and cuts off the five characters of the prefix.
    for (const std::string& s : Scripts().log)
      if (s.rfind("eval ", 0) == 0) out.push_back(s.substr(5));
    return out;
  }
  // Gives the first match, or the largest size_t when there is none. A missing entry would thus
  // pass as coming later than any other, so order checks need a check that the last entry exists.
  size_t IndexOf(const std::string& entry) {
    auto& log = Scripts().log;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == entry) return i;
    return size_t(-1);
  }

  // The page is declared after its document and so is destroyed before it.
  std::unique_ptr<DCMT> document;
  std::unique_ptr<PAGE> page;
};

TEST_F(PageLoad, ReadinessGoesThroughItsStatesAndFiresItsEventsInOrder) {
  Open();
  // Listeners on the document, as a script adds them.
  page->tree.root->hooked |= (uint64_t(1) << PAGE_HOOK_CONTENT_LOADED) | (uint64_t(1) << PAGE_HOOK_READY_STATE);
  // The first half leaves the paragraph open and the source unended, so the page must be parsing
  // and nothing more.
  Feed("<html><body onload=l()><p>text", false);
  EXPECT_EQ(page->flags & (PAGE::Parsed | PAGE::Interactive), 0u) << "the source has not ended";
  EXPECT_TRUE(page->flags & PAGE::Parsing);
  Feed("</p></body></html>");
  EXPECT_TRUE(page->flags & PAGE::Parsed);
  EXPECT_TRUE(page->flags & PAGE::Interactive);
  EXPECT_TRUE(page->flags & PAGE::Loaded);
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_TRUE(document->stateFlags & StateBuilt);
  size_t loaded = IndexOf("hook 9"), ready = IndexOf("hook 36"), load = IndexOf("hook 25");
  // Checking the first and the last is enough: once the load event is known to be there, being
  // before it proves the middle one present too.
  ASSERT_NE(loaded, size_t(-1));
  ASSERT_NE(load, size_t(-1));
  EXPECT_LT(loaded, ready) << "DOMContentLoaded before readystatechange";
  EXPECT_LT(ready, load);
  // readystatechange fires for loaded and for complete.
  EXPECT_EQ(std::count(Scripts().log.begin(), Scripts().log.end(), "hook 36"), 2);
}

TEST_F(PageLoad, TheLoadEventWaitsForCountedDocuments) {
  Open();
  // Both pictures count towards the load. The page is loaded once its source is parsed, but it is
  // complete, and fires its load event, when the count is back at 0.
  Feed("<body onload=l()><img src=a.png><img src=b.png></body>");
  ASSERT_EQ(Fetches.size(), 2u);
  EXPECT_EQ(Fetches[0].address, "http://example.org/dir/a.png");
  EXPECT_TRUE(Fetches[0].presentation & ShowCounted);
  EXPECT_TRUE(Fetches[0].fetchFlags & FetchEmbedded);
  EXPECT_TRUE(Fetches[0].fetchFlags & FetchDeferred) << "pictures wait until the page is parsed";
  EXPECT_EQ(page->pending, 2);
  EXPECT_TRUE(page->flags & PAGE::Loaded);
  EXPECT_FALSE(page->flags & PAGE::Complete);
  Complete(Fetches[0].document, "png");
  EXPECT_FALSE(page->flags & PAGE::Complete);
  // A failed picture ends too; its error handlers fire once.
  Complete(Fetches[1].document, "", DocumentFailed);
  EXPECT_TRUE(page->flags & PAGE::Complete);
  // The pictures have no load handlers, so the single entry is the body's.
  EXPECT_EQ(std::count(Scripts().log.begin(), Scripts().log.end(), "hook 25"), 1);
}

// A page paints nothing of its own accord while a sheet in its head is on
// its way (its arrival would paint it all again), and no longer than the
// hold's bound; a sheet linked from the body holds nothing.
TEST_F(PageLoad, ThePagesOwnPaintsWaitForTheSheetsOfItsHead) {
  struct {
    const char* what;
    const char* source;
    bool held;
    short ending;  // how the sheet ends; 0: it does not, the clock passes the bound
  } cases[] = {
      {"arrives", "<html><head><link rel=stylesheet href=a.css></head><body><p>x</p></body></html>", true,
       DocumentComplete},
      {"fails", "<html><head><link rel=stylesheet href=a.css></head><body><p>x</p></body></html>", true,
       DocumentFailed},
      {"never comes", "<html><head><link rel=stylesheet href=a.css></head><body><p>x</p></body></html>", true, 0},
      {"in the body", "<html><body><p>x</p><link rel=stylesheet href=a.css></body></html>", false,
       DocumentComplete},
  };
  for (auto& c : cases) {
    // The index 0 used below must mean this round's sheet, not one from the round before.
    Fetches.clear();
    Open();
    Feed(c.source);
    ASSERT_EQ(Fetches.size(), 1u) << c.what;
    // The missing sheet holds back painting but not the loading of the page.
    EXPECT_TRUE(page->flags & PAGE::Loaded) << c.what;
    EXPECT_EQ(page->PaintHeld(), c.held) << c.what;
    if (c.ending) {
      Complete(Fetches[0].document, c.ending == DocumentComplete ? "p{color:red}" : "", c.ending);
    } else {
      // One millisecond short of the bound the hold still stands, and the next one ends it. No
      // message is needed, as the page is asked again after the clock has moved.
      AdvanceClock(PAGE::SheetHoldMs - 1);
      EXPECT_TRUE(page->PaintHeld()) << c.what;
      AdvanceClock(1);
    }
    EXPECT_FALSE(page->PaintHeld()) << c.what;
  }
}

// More pictures end at once than the page's ring holds messages: those the
// full ring refuses are taken with the next message the loop reads, so the
// load still comes, once, with every picture acknowledged.
TEST_F(PageLoad, EndingsTheFullRingRefusesStillReachThePage) {
  // Forty-four more than the ring takes, so that many endings are refused by it.
  constexpr int Count = int(PBLC::RingSize) + 44;
  Open();
  std::string source = "<body onload=l()>";
  for (int i = 0; i < Count; ++i) source += "<img src=p" + std::to_string(i) + ".png onload=k()>";
  Feed(source + "</body>");
  ASSERT_EQ(Fetches.size(), size_t(Count));
  ASSERT_EQ(page->pending, Count);
  for (const FETCH& f : Fetches) {
    f.document->AppendBytes(reinterpret_cast<const unsigned char*>("png"), 3);
    f.document->state = DocumentComplete;
    // Nothing is dispatched between the calls, which is what fills the ring.
    page->TellDocumentData(f.document);
  }
  EXPECT_EQ(page->input.LayCount(), unsigned(PBLC::RingSize)) << "the ring is full";
  EXPECT_FALSE(page->flags & PAGE::Complete);
  // One dispatch has to take the messages in the ring and the refused endings too; the count of 0
  // below shows that none was left behind.
  page->DispatchEvents(0);
  EXPECT_EQ(page->pending, 0);
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(std::count(Scripts().log.begin(), Scripts().log.end(), "hook 25"), Count + 1)
      << "each picture's load event and the page's, once each";
  int acknowledged = 0;
  // Walks the whole tree in document order and counts the images that bear the mark, since the
  // event count alone would not show one image served twice and another missed.
  for (HTML_NODE* n = page->tree.root; n; n = n->LayNextNode())
    if (HTML_ELMT* e = n->AsElement(); e && e->tag == HTML_TAG_IMG)
      acknowledged += (e->state & PAGE_MARK_ACKNOWLEDGED) != 0;
  EXPECT_EQ(acknowledged, Count);
}

// A picture a style sheet names holds the load as an img's does, whether the
// sheet is an element's or an attribute's and whether the picture comes or
// fails: a page shown at its load event shows its backgrounds.
TEST_F(PageLoad, TheLoadEventWaitsForPicturesTheStylesName) {
  const struct {
    const char* source;
    short state;
  } cases[] = {
      {"<style>div{background:url(g.png)}</style><div></div>", DocumentComplete},
      {"<style>div{background:url(g.png)}</style><div></div>", DocumentFailed},
      {"<div style='background-image:url(g.png)'></div>", DocumentComplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Fetches.clear();
    Open();
    // The style names the picture and no image element does, so the one fetch must come from
    // applying the style.
    Feed(c.source);
    ASSERT_EQ(Fetches.size(), 1u);
    EXPECT_EQ(Fetches[0].address, "http://example.org/dir/g.png");
    EXPECT_TRUE(Fetches[0].presentation & ShowCounted);
    EXPECT_TRUE(page->flags & PAGE::Loaded);
    EXPECT_FALSE(page->flags & PAGE::Complete) << "the background is on its way";
    // The body is empty even for the picture that completes; the end of the document is what
    // releases the load.
    Complete(Fetches[0].document, "", c.state);
    EXPECT_TRUE(page->flags & PAGE::Complete);
    EXPECT_EQ(page->pending, 0);
  }
}

// A second img of a picture already here shares its document: the load
// event does not wait for a reception that lowers no count.
TEST_F(PageLoad, APictureSharedByALaterElementDoesNotHoldTheLoad) {
  Open();
  // The source is left open so that the first picture has finished before the later elements are
  // parsed. Only a finished document is shared.
  Feed("<body onload=l()><img src=a.png>", false);
  ASSERT_EQ(Fetches.size(), 1u);
  Complete(Fetches[0].document, "png");
  EXPECT_EQ(page->pending, 0);
  Feed("<img src=a.png><img src=a.png></body>");
  EXPECT_EQ(Fetches.size(), 1u) << "the later elements share the document";
  // The count is not raised for the shared ones; had it been, it could not come down again and the
  // page would never be complete.
  EXPECT_EQ(page->pending, 0);
  EXPECT_TRUE(page->flags & PAGE::Complete);
}

TEST_F(PageLoad, AFailingPictureFiresItsErrorHandlersOnce) {
  Open();
  Feed("<img src=a.png onerror=e()>");
  ASSERT_EQ(Fetches.size(), 1u);
  Complete(Fetches[0].document, "", DocumentFailed);
  // The same failure is told twice. The second must neither run the handler again nor take the
  // count below 0.
  Complete(Fetches[0].document, "", DocumentFailed);
  EXPECT_EQ(std::count(Scripts().log.begin(), Scripts().log.end(), "hook 17"), 1);
  EXPECT_EQ(page->pending, 0);
}

TEST_F(PageLoad, AFrameThatNeverCompletesHoldsTheLoadFor15Seconds) {
  Open();
  DCMT guestDocument;
  WURI u = Address("http://example.org/frame.html");
  guestDocument.Configure(u, FormatHtml, 0, document.get(), page.get(), nullptr, nullptr, 0, 0);
  PAGE guest(guestDocument);
  // The guest is put straight into the page's list, with no frame and no loading of its own, so
  // the page sees one that will not complete.
  page->guests.Load(nullptr, 0);
  PAGE* entry = &guest;
  page->guests.Load(&entry, 1);
  Feed("<body onload=l()>x</body>");
  EXPECT_TRUE(page->flags & PAGE::Loaded);
  EXPECT_FALSE(page->flags & PAGE::Complete);
  // The limit is exclusive: after exactly 15,000 ms the page still waits, after 15,001 it does
  // not. CheckState is called by hand because the test moves the clock alone.
  AdvanceClock(15000);
  page->CheckState();
  EXPECT_FALSE(page->flags & PAGE::Complete) << "15,000 ms is not yet enough";
  AdvanceClock(1);
  page->CheckState();
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_NE(IndexOf("hook 25"), size_t(-1));
  // The guest lives on this test's stack while the page belongs to the fixture and lasts longer,
  // so the list must be emptied before the guest is gone.
  page->guests.Erase();
}

TEST_F(PageLoad, ClassicScriptsRunAtTheirClosingTagAndWriteAfterThemselves) {
  Open();
  // The recorder writes the bold element while the script runs, before the parser has gone on to
  // the last paragraph.
  Feed("<body><p id=a>a</p><script>write:<b id=w>bold</b></script><p id=c>c</p></body>");
  EXPECT_EQ(Evaluated(), std::vector<std::string>({"write:<b id=w>bold</b>"}));
  HTML_ELMT* script = page->tree.LayBasicNode(HTML_TAG_BODY)->FindDescendant(HTML_TAG_SCRIPT);
  HTML_ELMT* written = page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"w")));
  HTML_ELMT* after = page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"c")));
  ASSERT_TRUE(script && written && after);
  // The new element is the script's direct neighbour, and the mark tells it from elements of the
  // original source such as the paragraph after it.
  EXPECT_EQ(script->peer, written) << "the written element follows its script";
  EXPECT_TRUE(written->state & PAGE_MARK_WRITTEN);
  EXPECT_FALSE(after->state & PAGE_MARK_WRITTEN);
  EXPECT_TRUE(page->flags & PAGE::WrittenParsed);
  EXPECT_TRUE(script->state & PAGE_MARK_APPLIED);
}

TEST_F(PageLoad, ASelfWritingScriptStopsAtTheNestingLimit) {
  Open();
  // Each evaluation writes the same script again.
  std::string self = "<script>write:<script>write:<script>write:</script></script></script>";
  MakePageScriptHost = nullptr;
  Feed("<body><script>write:<script>write:x</script></script>" + self + "</body>");
  // Whatever the scripts write, loading has to come to an end.
  EXPECT_TRUE(page->flags & PAGE::Complete);
}

TEST_F(PageLoad, WritingAfterTheLoadReplacesTheContent) {
  Open();
  Feed("<head><title>t</title></head><body><p>old</p></body>");
  ASSERT_TRUE(page->flags & PAGE::Complete);
  TEXT<char16_t> none, one(u"<p id=n>new "), two(u"text</p>");
  // Open, text, text and close form one unit. The paragraph is cut between the two texts, so they
  // must be joined before they are parsed.
  page->GenerateSource(none, 0, nullptr, PAGE::WriteOpen);
  page->GenerateSource(one, FormatHtml, nullptr, PAGE::WriteText);
  page->GenerateSource(two, FormatHtml, nullptr, PAGE::WriteText);
  // The old paragraph is still there at this point; the replacement happens at the close.
  EXPECT_TRUE(page->tree.LayBasicNode(HTML_TAG_BODY)->FindDescendant(HTML_TAG_P)) << "nothing shown before close";
  page->GenerateSource(none, 0, nullptr, PAGE::WriteClose);
  TEXT<char16_t> text;
  page->tree.LayBasicNode(HTML_TAG_BODY)->LayFullText(text, 0);
  // The eight letters of the text and the line end that closes the paragraph make nine characters.
  EXPECT_EQ(Utf8(text).substr(0, 9), "new text\n");
  // The head is replaced as well, so the old title element is gone.
  EXPECT_EQ(page->tree.LayBasicNode(HTML_TAG_HEAD)->branch, nullptr);
  // A close without an open empties head and body.
  page->GenerateSource(none, 0, nullptr, PAGE::WriteClose);
  EXPECT_EQ(page->tree.LayBasicNode(HTML_TAG_BODY)->branch, nullptr);
}

TEST_F(PageLoad, DeferredAndAsynchronousScriptsDoNotWrite) {
  Open();
  Feed("<body><script defer src=d.js></script></body>", false);
  ASSERT_EQ(Fetches.size(), 1u);
  TEXT<char16_t> t(u"<p id=x>x</p>");
  HTML_ELMT* script = page->tree.LayBasicNode(HTML_TAG_BODY)->FindDescendant(HTML_TAG_SCRIPT);
  // The writer handed over is a deferred script. Its text is dropped, and the search below finds
  // no such element in the page.
  page->GenerateSource(t, FormatHtml, script, PAGE::WriteText);
  EXPECT_EQ(page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"x"))), nullptr);
}

TEST_F(PageLoad, DeferredScriptsRunInDocumentOrderWhateverOrderTheyArriveIn) {
  Open();
  Feed("<body><script defer src=1.js></script><script defer src=2.js></script>"
       "<script defer src=3.js></script><p>x</p>",
       false);
  ASSERT_EQ(Fetches.size(), 3u);
  for (const FETCH& f : Fetches) EXPECT_TRUE(f.presentation & ShowSequenced);
  // Deferred scripts are queued in document order, and each waits for those before it.
  EXPECT_EQ(page->sequenced.count, 3);
  // The third arrives first and stays in the queue. The first then runs alone, as the second is
  // still missing, and the arrival of the second releases both it and the third.
  Complete(Fetches[2].document, "three");
  EXPECT_TRUE(Evaluated().empty());
  Complete(Fetches[0].document, "one");
  EXPECT_EQ(Evaluated(), std::vector<std::string>({"one"}));
  Complete(Fetches[1].document, "two");
  EXPECT_EQ(Evaluated(), std::vector<std::string>({"one", "two", "three"}));
  Feed("</body>");
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(Evaluated().size(), 3u) << "no script runs twice";
}

TEST_F(PageLoad, ADeferredScriptThatStaysLoadingHoldsInteractivityFiveSeconds) {
  Open();
  Feed("<body><script defer src=1.js></script><script defer src=2.js></script>", false);
  ASSERT_EQ(Fetches.size(), 2u);
  // Only the second script arrives. The first stays requested to the end of the test and blocks
  // the one behind it.
  Complete(Fetches[1].document, "two");
  // The page's own thread waits; the test moves the clock, each step waiting
  // until that thread sleeps on it again or has ended.
  ClockTimerQueued(&page->wake);
  // The feed of the last part blocks until the wait is over, so it needs a thread of its own while
  // this one moves the clock. The report at its end keeps the clock from waiting for a thread that
  // is gone.
  std::thread worker([this] {
    Feed("</body>");
    ClockJobEnded(&page->wake);
  });
  while (!(page->flags & PAGE::Waiting)) std::this_thread::yield();
  // The wait ends on the clock: never before 5 s have passed, and at the
  // step that passes them once the page sleeps on its deadline.
  long advanced = 0;
  // The cap of a minute ends the loop if the page never becomes interactive, so that the checks
  // below fail instead of the clock running on.
  while (!(page->flags & PAGE::Interactive) && advanced < 60000) {
    AdvanceClock(50);
    advanced += 50;
    if (advanced < 5000) {
      EXPECT_FALSE(page->flags & PAGE::Interactive) << advanced;
    }
  }
  // The results are read after the worker has ended, so that the two threads do not touch the page
  // at the same time.
  worker.join();
  EXPECT_TRUE(page->flags & PAGE::Interactive);
  EXPECT_GE(advanced, 5000);
  // The clock moves in steps of 50, so two steps past the five seconds are allowed.
  EXPECT_LE(advanced, 5100);
  EXPECT_TRUE(Evaluated().empty()) << "script 2 waits behind the loading script 1";
}

TEST_F(PageLoad, KeysBelow32ReachHandlersAsNul) {
  Open();
  Feed("<body>x</body>");
  HTML_ELMT* body = page->tree.LayBasicNode(HTML_TAG_BODY);
  // Character 13 lies below 32 and reaches the handler as 0, while the letter a keeps its code of
  // 97. The two hooks differ, so their entries cannot be mistaken for each other.
  page->keyCharacter = 13;
  page->ExecuteHook(PAGE_HOOK_KEY_DOWN, body, nullptr, 0);
  page->keyCharacter = u'a';
  page->ExecuteHook(PAGE_HOOK_KEY_UP, body, nullptr, 0);
  EXPECT_NE(IndexOf("hook 22 data 0"), size_t(-1));
  EXPECT_NE(IndexOf("hook 24 data 97"), size_t(-1));
}

TEST_F(PageLoad, PendingScriptWorkSchedulesOneTimer) {
  Open();
  Feed("<body>x</body>");
  Scripts().tasks = 1;
  EXPECT_TRUE(page->CheckPendingScripts(12));
  // The timer's number is kept to see whether the second check, 100 ms later, reuses it or starts
  // another.
  unsigned first = page->balancingTimer;
  ASSERT_NE(first, 0u);
  AdvanceClock(100);
  page->CheckPendingScripts(12);
  EXPECT_EQ(page->balancingTimer, first) << "the running timer is pushed back, not doubled";
  // When it fires, the page is asked to check again.
  Scripts().tasks = 0;
  int before = Scripts().dispatches;
  AdvanceClock(250);
  page->DispatchEvents(0);
  EXPECT_EQ(Scripts().dispatches, before) << "no work left: nothing dispatched";
  Scripts().tasks = 1;
  // The same request, posted by hand while there is work, leads to exactly one dispatch.
  page->PostMessage(PAGE::MsgPendingScripts, PBLC::ToMessageRing, 1, 0);
  page->DispatchEvents(0);
  EXPECT_EQ(Scripts().dispatches, before + 1);
  Scripts().tasks = 0;
}

TEST_F(PageLoad, WithScriptsOffNothingIsEvaluatedAndNoHookRuns) {
  // Set after SetUp, which restores the defaults, and before the page is opened. TearDown puts the
  // defaults back.
  PageSettings.runScripts = false;
  Open();
  Feed("<html ondomcontentloaded=d()><body onload=l()><script>a()</script><p onclick=c()>x</p></body>");
  EXPECT_TRUE(page->flags & PAGE::Complete);
  // An empty log also rules out that the handlers in the attributes were registered.
  EXPECT_TRUE(Scripts().log.empty());
}

TEST_F(PageLoad, InlineHandlersAreInstalledOnlyForJavaScriptPages) {
  Open();
  Feed("<body><p onclick=c()>x</p></body>");
  EXPECT_NE(IndexOf("register 4 c()"), size_t(-1));
  Open();
  // Changed after the page is opened and before it is fed, since handlers are installed while the
  // elements are built. The new page has a new recorder, so the earlier entry cannot be found.
  document->scriptType = 0x10004009;
  Feed("<body><p onclick=c()>x</p></body>");
  EXPECT_EQ(IndexOf("register 4 c()"), size_t(-1));
}

TEST_F(PageLoad, FormsAndTitles) {
  Open();
  page->SetTitle(u"caption");
  // The first form is never closed and the second opens inside it. Inputs in either are marked,
  // but the closing tag ends form membership for the input after it.
  Feed("<title>  \n </title><form id=f1><input id=i1><form id=f2><input id=i2></form><input id=i3>");
  EXPECT_TRUE(page->title == u"caption") << "an all-white title leaves the caption";
  auto byId = [&](const char16_t* id) { return page->tree.FindElement(page->Atomize(TEXT<char16_t>(id))); };
  ASSERT_TRUE(byId(u"i1") && byId(u"i2") && byId(u"i3"));
  EXPECT_TRUE(byId(u"i1")->state & PAGE_MARK_IN_FORM);
  EXPECT_TRUE(byId(u"i2")->state & PAGE_MARK_IN_FORM);
  EXPECT_FALSE(byId(u"i3")->state & PAGE_MARK_IN_FORM) << "after an explicitly closed form";
  Open();
  // Runs of white space shrink to one space and those at the ends are dropped, so the line break
  // inside the title disappears.
  Feed("<title> A\n  page </title>");
  EXPECT_TRUE(page->title == u"A page");
}

TEST_F(PageLoad, SandboxTokensAreMatchedExactly) {
  // Case does not matter, but a token must match in full and is parted by spaces: with a tab
  // between them, two known names are one unknown token. The right to apply author styles is
  // present in each row.
  struct ROW {
    const char16_t* value;
    uint16_t permissions;
  } rows[] = {
      {u"allow-scripts", PAGE::MayRunScripts | PAGE::MayApplyAuthorStyles},
      {u"", PAGE::MayApplyAuthorStyles},
      {u"ALLOW-FORMS allow-popups", PAGE::MayShowForms | PAGE::MayOpenPages | PAGE::MayApplyAuthorStyles},
      {u"allow-scripts\tallow-forms", PAGE::MayApplyAuthorStyles},
      {u"xallow-scripts allow-top-navigationx", PAGE::MayApplyAuthorStyles},
      {u"allow-top-navigation", PAGE::MayNavigateTop | PAGE::MayApplyAuthorStyles},
  };
  Open();
  Feed("<body><iframe id=f></iframe></body>");
  HTML_ELMT* frame = page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"f")));
  ASSERT_TRUE(frame);
  for (const ROW& r : rows) {
    // The attribute is set on the element directly, so one frame can serve for each of the rows.
    frame->SetProperty(page->Atomize(TEXT<char16_t>(u"sandbox")), page->Atomize(TEXT<char16_t>(r.value)));
    DCMT d;
    WURI u = Address("http://example.org/inner.html");
    d.Configure(u, FormatHtml, 0, document.get(), page.get(), frame, nullptr, 0, 0);
    PAGE guest(d);
    // The depth makes this a page inside another. It is set before OpenSession, after which the
    // permissions are read.
    guest.depth = 1;
    ASSERT_EQ(guest.OpenSession(), 1);
    EXPECT_EQ(guest.permissions, r.permissions) << Utf8(TEXT<char16_t>(r.value));
  }
}

TEST_F(PageLoad, APictureFetchesTheSourceItChoosesWhenItCloses) {
  Open();
  Feed("<body><picture><source media=\"(min-width: 1px)\" srcset=wide.png><img src=narrow.png></picture></body>");
  // The image may have been fetched from its own source before the picture element closed, so the
  // test looks at the last address and not at the number of fetches.
  std::vector<std::string> addresses;
  for (const FETCH& f : Fetches) addresses.push_back(f.address);
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.back(), "http://example.org/dir/wide.png");
  HTML_ELMT* image = page->tree.LayBasicNode(HTML_TAG_BODY)->FindDescendant(HTML_TAG_IMG);
  ASSERT_TRUE(image);
  // The element must hold the document of the chosen source, not one from an earlier fetch.
  EXPECT_EQ(image->document, Fetches.back().document);
}

TEST_F(PageLoad, FramesOfTheirOwnPageOrAFragmentLoadNothing) {
  Open("http://example.org/dir/index.html");
  // A frame showing its own page would nest without end. The plain name and the fragment both lead
  // back to the page itself, so the third frame alone is fetched.
  Feed("<body><iframe src=index.html></iframe><iframe src=#top></iframe><iframe src=other.html></iframe></body>");
  ASSERT_EQ(Fetches.size(), 1u);
  EXPECT_EQ(Fetches[0].address, "http://example.org/dir/other.html");
}

TEST_F(PageLoad, GuestsAreInstalledOncePerFrame) {
  Open();
  Feed("<body><iframe id=f src=a.html></iframe></body>");
  HTML_ELMT* frame = page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"f")));
  ASSERT_TRUE(frame);
  // The document is returned to the caller, who keeps it. Both are declared before the pages built
  // on them and therefore outlive those pages.
  auto makeGuest = [&](const char* address, unsigned presentation) {
    auto d = std::make_unique<DCMT>();
    WURI u = Address(address);
    d->Configure(u, FormatHtml, 0, document.get(), page.get(), frame, nullptr, 0, presentation);
    return d;
  };
  auto d1 = makeGuest("http://example.org/a.html", 0);
  auto d2 = makeGuest("about:blank", ShowAbout);
  PAGE g1(*d1), g2(*d2);
  g1.depth = g2.depth = 1;
  EXPECT_EQ(page->InstallGuest(&g1), 1);
  // Installing the same page again is accepted but adds no entry.
  EXPECT_EQ(page->InstallGuest(&g1), 1);
  EXPECT_EQ(page->guests.count, 1);
  const unsigned src = HTML_RGST::FindKey(HTML_TAG_IFRAME, u"src");
  ASSERT_TRUE(frame->slots[src]);
  // The frame's source attribute now holds the full address of the guest's document in place of
  // the relative one from the markup.
  EXPECT_TRUE(frame->slots[src]->item == u"http://example.org/a.html");
  // A second page for the same frame closes the first and takes its entry.
  EXPECT_EQ(page->InstallGuest(&g2), 1);
  EXPECT_TRUE(d1->IsInactive());
  // Entries of the list may be null, so the pages still there are counted one by one.
  long live = 0;
  for (long i = 0; i < page->guests.count; ++i) live += page->guests.data[i] != nullptr;
  EXPECT_EQ(live, 1);
  EXPECT_EQ(frame->slots[src], nullptr) << "an about page leaves no address";
  // The guests are local to this test and the page is not, so its list must not keep pointers to
  // them.
  page->guests.Erase();
}

TEST_F(PageLoad, AnEmptyTopPageShowsANotice) {
  Literals.Configure(2);  // English
  Open("http://example.org/missing.html");
  // The failure is set on the document before the empty source is fed, so the page ends with no
  // content and a reason for it.
  document->state = DocumentFailed;
  document->status = 404;
  Feed("");
  HTML_ELMT* body = page->tree.LayBasicNode(HTML_TAG_BODY);
  HTML_ELMT* bold = body->FindBranch(HTML_TAG_B);
  ASSERT_TRUE(bold);
  EXPECT_EQ(body->color, 0xFFAA0000u);
  TEXT<char16_t> text;
  bold->LayFullText(text, 0);
  // The notice holds more than the address and the reason, so each is searched for within it.
  EXPECT_NE(Utf8(text).find("example.org/missing.html"), std::string::npos) << Utf8(text);
  EXPECT_NE(Utf8(text).find(": this page could not be found"), std::string::npos) << Utf8(text);
}

TEST_F(PageLoad, ASourceWithoutElementsShowsItsTextButNeverItsDoctype) {
  struct CASE {
    const char* source;
    const char* shown;  // the text of the generated block, null for none
  } cases[] = {
      {"<!DOCTYPE html>\n<!-- left blank -->\n", nullptr},
      {"<!doctype html>", nullptr},
      {"<!-- a note --><?php run(); ?>", "<?php run(); ?>\n"},
  };
  for (const CASE& c : cases) {
    Open("http://example.org/plain.html");
    // The document is given the bytes too, as after a real fetch, and not just the page that
    // parses them.
    document->AppendBytes(reinterpret_cast<const unsigned char*>(c.source), long(strlen(c.source)));
    document->state = DocumentComplete;
    Feed(c.source);
    HTML_ELMT* body = page->tree.LayBasicNode(HTML_TAG_BODY);
    HTML_ELMT* pre = body ? body->FindBranch(HTML_TAG_PRE) : nullptr;
    if (!c.shown) {
      EXPECT_FALSE(pre) << c.source;
      // The bold element is how the notice of an empty page shows itself. A source of doctype and
      // comments gets neither that nor a block of text.
      EXPECT_FALSE(body && body->FindBranch(HTML_TAG_B)) << c.source;
      continue;
    }
    ASSERT_TRUE(pre) << c.source;
    TEXT<char16_t> text;
    pre->LayFullText(text, 0);
    // The comment is left out, the rest is shown as written, and the block adds a line end.
    EXPECT_EQ(Utf8(text), c.shown);
  }
}

TEST_F(PageLoad, TheCharsetIsGuessedOnceAndADeclaredOneSkipsTheGuess) {
  Open();
  Feed(std::string("<meta charset=iso-8859-5><p id=a>\xd0</p>"));
  // The guess is stored in the document, and the letter below shows that the text was decoded with
  // it.
  EXPECT_EQ(document->charset, UNCD::FindCharset("iso-8859-5"));
  TEXT<char16_t> text;
  page->tree.LayBasicNode(HTML_TAG_BODY)->LayFullText(text, 0);
  ASSERT_GE(text.count, 1);
  EXPECT_EQ(unsigned(text.data[0]), 0x0430u) << "ISO-8859-5 0xD0 is a Cyrillic a";
  Open();
  // A declared charset must be on the document before its page is made, so the page from Open is
  // dropped and another is built on the same document.
  page.reset();
  document->charset = uint16_t(UNCD::FindCharset("ISO-8859-1"));
  page.reset(new PAGE(*document));
  page->OpenSession();
  Feed(std::string("<meta charset=iso-8859-5><p>\xd0</p>"));
  // The meta names another charset, yet the declared one stays.
  EXPECT_EQ(document->charset, UNCD::FindCharset("ISO-8859-1"));
}

TEST_F(PageLoad, TruncatedSourceGivesAPageWithWhatWasParsed) {
  Open();
  // The source ends inside a script, with a table, a paragraph and a division still open. The page
  // must close what is left and complete, and keep the paragraph it had.
  Feed("<body><div><p id=a>one<p>two<table><tr><td>cell<script>unfinished(", true);
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_NE(page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"a"))), nullptr);
}

}  // namespace
