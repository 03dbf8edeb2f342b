// The search process: a question put to every active engine, the results
// gathered engine by engine and shown a page at a time in the search panel.
#include <ctime>

#include "core/Literals.h"
#include "core/Serial.h"
#include "core/Services.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "forms/Form.h"
#include "search/EngineLearning.h"
#include "search/Search.h"
#include "search/SearchKit.h"
#include "widgets/Globals.h"
#include "widgets/ViewClient.h"

namespace {

enum : unsigned { PlaceNearPointer = 8, PlaceBesideParent = 16 };
enum : unsigned { PreferencesResultCode = 2128 };

// Records the bits with which a form closed.
class RESULT_CLIENT : public VIEW_CLNT {
public:
  // Stays 0 if no result is reported, which AskForEngines reads as not confirmed.
  unsigned bits = 0;
  void OnFormResult(unsigned, VRNT const&, unsigned b) override { bits = b; }
};

bool IsWebAddress(const WURI& u) { return (u.flags & (WURI::Http | WURI::Https)) && u.host.count; }

// An address kept in the record never carries a password: one that does is
// kept in its composed form, which leaves it out.
void WithoutPassword(TEXT<char>& address) {
  WURI u;
  // Text that does not parse, or that has no credentials, is left exactly as it was.
  if (address.count && u.Configure(address.data, nullptr, 0) && u.HasCredentials()) u.LayFullAddress(address);
}

// Asks whether to choose engines now, then opens the preferences at the
// search page; non-zero when both were confirmed.
int AskForEngines(VIEW* parent) {
  if (!parent || !ConfirmQuestion(Literals[LiteralNoEnginesSelected], nullptr, parent, nullptr, 0)) return 0;
  RESULT_CLIENT client;
  VRNT page;
  page.SetQuad(SRCH_PREFERENCES_SEARCH_PAGE);
  if (!RunForm(SRCH_FORM_PREFERENCES, nullptr, page, parent, PlaceNearPointer, &client, PreferencesResultCode,
               nullptr, 0))
    return 0;
  return (client.bits & 1) ? 1 : 0;
}

}  // namespace

// Null covers every unusable case, from no document to a tree without a root, so FeedResults needs
// a single test after a fetch.
PAGE* ParsedPage(DCMT* document) {
  if (!document || !document->handler) return nullptr;
  PAGE* page = *document->handler;
  return page && (page->flags.load() & PAGE::Parsed) && page->tree.root ? page : nullptr;
}

void SRCH_PANEL::ShowState(SRCH* search) {
  VRNT value(search, SRCH::Tag, VRNT::Record);
  LaunchForm(SRCH_FORM_PROCESS, nullptr, value, LayView(), PlaceBesideParent, nullptr, 0, 0);
}

int ENGN::Serialize(SRLZ& s) {
  // A record cut short ends the list, however many items it announced.
  return name.Serialize(s) && address.Serialize(s) && query.Serialize(s) && s.TransferValue(kind) &&
                 s.TransferValue(pages) && s.TransferValue(found)
             ? 1
             : 0;
}

int KEPT::Serialize(SRLZ& s) { return title.Serialize(s) && address.Serialize(s) ? 1 : 0; }

int SRCH::Serialize(SRLZ& s) {
  if (!s.IsValid()) return 0;
  if (!s.TransferStamp(Tag)) return 0;
  question.Serialize(s);
  if (!engines.Serialize(s, 0) || !results.Serialize(s, 0) || !kept.Serialize(s, 0)) return 0;
  if (!s.TransferValue(offset)) return 0;
  utf8Question.Serialize(s);
  if (!s.TransferValue(startTime)) return 0;
  // The flags pass through an array so that one transfer serves both directions: it is filled here
  // for writing and copied back below after reading.
  uint8_t flags[4] = {previousPage, nextPage, enginesPending, fourthFlag};
  if (!s.Transfer(flags, 4)) return 0;
  if (!s.IsWriting()) {
    previousPage = flags[0];
    nextPage = flags[1];
    enginesPending = flags[2];
    fourthFlag = flags[3];
    // Page size and panel belong to the running session. A size of 0 makes SpreadResults ask the
    // panel for its limit again.
    size = 0;
    panel = nullptr;
  }
  return 1;
}

SRCH& SRCH::operator=(const SRCH& o) {
  if (this == &o) return *this;
  SRCH_HOLD theirs(const_cast<LOCK&>(o.mutex));
  SRCH_HOLD mine(mutex);
  question = o.question;
  engines.Replicate(o.engines);
  results.Replicate(o.results);
  kept.Replicate(o.kept);
  // SetPanel deletes the binding it replaces, so two searches must not share one.
  panel = nullptr;
  offset = o.offset;
  size = 0;
  utf8Question = o.utf8Question;
  startTime = o.startTime;
  previousPage = o.previousPage;
  nextPage = o.nextPage;
  enginesPending = o.enginesPending;
  fourthFlag = o.fourthFlag;
  return *this;
}

void SRCH::Release(SRCH* search) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' writes visible before the delete.
  if (search && search->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete search;
}

// Puts the escaped question in place of the mark. With M for the mark, "x?q=M&n=1" and "cat" give
// at = 4, the tail "&n=1" and the result "x?q=cat&n=1". A pattern without the mark comes out
// unchanged.
void SRCH::ComposeQuery(const TEXT<char>& pattern, uint32_t kind, const TEXT<char16_t>& question,
                        const TEXT<char>& utf8, TEXT<char>& out) {
  out = pattern;
  TEXT<char> escaped;
  if (kind == SRCH_KIND_UTF8)
    escaped = utf8;
  else
    NarrowText(question, escaped);
  // Only the question is escaped, before it is inserted, so the pattern's own separators keep
  // their meaning.
  WURI::Escape(escaped, SRCH_FORM_ESCAPE);
  long at = out.Find(SRCH_QUESTION_MARK, 0);
  if (at < 0) return;
  // sizeof counts the closing 0 of the literal, hence the minus 1.
  out.Discard(at, long(sizeof SRCH_QUESTION_MARK) - 1);
  TEXT<char> tail(out.data + at, out.count - at);
  out.Cut(at);
  out.Append(escaped).Append(tail);
}

// Reads the question and extends engines, so Configure calls it with the mutex held. An entry
// still without a query, such as one whose learning failed, is passed over.
void SRCH::AddEngineQueries(LIST<CRWL>& list) {
  for (LIST<CRWL>::ITER it = list; it; ++it) {
    if (!it->address.count || !it->query.count) continue;
    ENGN engine;
    engine.name = it->name;
    engine.address = it->address;
    engine.kind = it->kind;
    ComposeQuery(it->query, it->kind, question, utf8Question, engine.query);
    WithoutPassword(engine.address);
    WithoutPassword(engine.query);
    engines.AppendItem(&engine);
  }
}

int SRCH::Configure(const char16_t* text, VIEW* parent) {
  if (!text || !*text) return 0;
  {
    SRCH_HOLD hold(mutex);
    question = text;
    if (!question.count || !UNCD::EncodeUtf8(question.data, int(question.count), utf8Question)) utf8Question.Clear();
    engines.Erase();
    startTime = int64_t(time(nullptr));
  }
  // Each round reads the global list afresh, so engines chosen in the preferences count in the
  // next one. The loop ends when an engine has a query or the user declines.
  for (;;) {
    // The active engines are copied under the global lock and learned with
    // no lock held: learning fetches, and the network side takes that lock.
    LIST<CRWL> active;
    {
      GLOBAL_HOLD hold;
      for (LIST<CRWL>::ITER it = Global.engines; it; ++it)
        if ((it->flags & CRWL_ACTIVE) && it->address.count) active.AppendItem(&*it);
    }
    LIST<CRWL> unlearned;
    for (LIST<CRWL>::ITER it = active; it; ++it)
      if (!it->query.count) unlearned.AppendItem(&*it);
    if (unlearned.IsValid()) {
      CRWL_LEARNING_JOB job;
      job.Start(unlearned);
      LIST<CRWL>& learned = job.Join();
      int i = 0;
      GLOBAL_HOLD hold;
      // i must advance with every entry, skipped ones too, because Learned is asked by position in
      // the list.
      for (LIST<CRWL>::ITER it = learned; it; ++it, ++i) {
        if (!job.Learned(i)) continue;
        // The global list may have changed while no lock was held, so entries are matched by name
        // and address, and only an empty query is filled.
        for (LIST<CRWL>::ITER g = Global.engines; g; ++g)
          if (g->name == it->name && g->address == it->address && !g->query.count) {
            g->query = it->query;
            g->kind = it->kind;
          }
        // The local copies need the template as well, since AddEngineQueries reads those and not
        // the global list.
        for (LIST<CRWL>::ITER a = active; a; ++a)
          if (a->name == it->name && a->address == it->address && !a->query.count) {
            a->query = it->query;
            a->kind = it->kind;
          }
      }
    }
    {
      SRCH_HOLD hold(mutex);
      AddEngineQueries(active);
      if (engines.IsValid()) break;
    }
    if (!AskForEngines(parent)) break;
  }
  SRCH_HOLD hold(mutex);
  // With size 0 and engines pending, the first SpreadResults asks the panel for its limit and
  // fetches results if it has none.
  offset = 0;
  size = 0;
  previousPage = 0;
  nextPage = 1;
  enginesPending = 1;
  return question.count && engines.IsValid() ? 1 : 0;
}

// The mutex is held for the whole job and taken again in SpreadResults and FeedResults, so it must
// be reentrant. The return is 1 even for an unknown kind or a page turn that is not possible.
int SRCH::Dispatch(unsigned kind) {
  SRCH_HOLD hold(mutex);
  switch (kind) {
  case SRCH_SHOW_PAGE: SpreadResults(); break;
  case SRCH_NEXT_PAGE:
    if (!nextPage) break;
    offset += size;
    SpreadResults();
    break;
  case SRCH_PREVIOUS_PAGE:
    if (!previousPage) break;
    // Stops at the start: with size 4, offset 6 goes to 2 and offset 2 goes to 0.
    offset = size >= offset ? 0 : offset - size;
    SpreadResults();
    break;
  case SRCH_FIRST_PAGE:
    offset = 0;
    SpreadResults();
    break;
  default: break;
  }
  return 1;
}

void SRCH::SetPageFlags() {
  // The sum is made in 64 bits so it cannot overflow. With 10 results, offset 8 and size 4, 12 is
  // not below 10, so only pending engines allow a next page.
  nextPage = enginesPending || int64_t(offset) + size < results.count ? 1 : 0;
  previousPage = offset > 0 ? 1 : 0;
}

int SRCH::SpreadResults() {
  SRCH_HOLD hold(mutex);
  if (offset >= results.count && enginesPending) FeedResults();
  if (!results.count) {
    if (panel) panel->ShowState(this);
    return 0;
  }
  if (size == 0 && panel) size = panel->LayLayerLimit();
  // Fetches until one result lies beyond the page: offset 0 and size 4 need 5 results. A round
  // that adds nothing ends the loop, even with engines still pending.
  while (int64_t(offset) + size >= results.count && enginesPending)
    if (!FeedResults()) break;
  int64_t n = results.count - int64_t(offset);
  // n is what this page shows, while size keeps the full step. Offset 8 of 10 results with size 4
  // shows 2, and the previous page still starts at 4.
  if (size < n) n = size;
  if (n <= 0) return 0;
  if (panel && panel->ClearLayers()) {
    LIST<TEXT<char> >::NODE* node = results.GetNodeAt(offset);
    results.cursor = node;
    for (int64_t i = 0; i < n && node; ++i, node = node->next) {
      WURI address;
      // MayOpen is asked again for each result, so a panel cancelled midway opens no more of them.
      if (panel->MayOpen() && address.Configure(node->item.data ? node->item.data : "", nullptr, 0))
        panel->OpenResult(address);
      // The cursor moves on even when a result was not opened, and ends at the first result after
      // the page.
      results.cursor = node->next;
    }
  }
  SetPageFlags();
  return 1;
}

// One round asks each eligible engine for a single results page and returns 1 only if the list
// grew. Without a panel or fetcher it returns 0 and leaves the pending flag as it was.
int SRCH::FeedResults() {
  SRCH_HOLD hold(mutex);
  if (!panel) return 0;
  SRCH_FETCH* fetcher = panel->LayFetcher();
  if (!fetcher) return 0;
  const int before = results.count;
  // Cleared first, then set again below by an engine that still has a query after its turn.
  enginesPending = 0;
  int32_t engineLimit, searchLimit;
  {
    GLOBAL_HOLD global;
    engineLimit = Global.settings.resultsPerEngine;
    searchLimit = Global.settings.resultsPerSearch;
  }
  // The limit is tested between engines, not within a page: with a limit of 100 and 95 results, a
  // page of 10 new ones gives 105. Engines not reached do not count as pending.
  for (LIST<ENGN>::ITER it = engines; it && results.count < searchLimit; ++it) {
    engines.cursor = it.node;
    ENGN& engine = *it;
    WURI query;
    // Skipping here also skips the pending test at the end of the loop, so an engine at its limit
    // no longer keeps the search going.
    if (int64_t(engine.found) >= engineLimit || !engine.query.count) continue;
    // Questions go to web addresses only.
    if (!query.Configure(engine.query.data, nullptr, 0) || !IsWebAddress(query)) continue;
    DCMT referrer;
    referrer.address.Configure(engine.address.data ? engine.address.data : "", nullptr, 0);
    PAGE* page = ParsedPage(fetcher->FetchDocument(query, SRCH_FETCH_RESULTS, &referrer));
    if (page) {
      // The query is used up only once a page was parsed. After a failed fetch it stays, and the
      // engine is asked again in a later round.
      engine.query.Clear();
      LIST<TEXT<char> > taken;
      // One walk over the page's links serves both passes.
      SRCH_LINKS links;
      SRCH_RESULTS_PAGE read = ResultsPageOf(page);
      read.links = &links;
      if (GetSearchResults(read, engine.kind, taken, IsKnownEngine)) {
        const int k = taken.count;
        bool appended = false;
        for (LIST<TEXT<char> >::ITER t = taken; t; ++t) {
          bool duplicate = false;
          int looked = 0;
          // Only the last k results are compared, including those just added from this page. With
          // k = 10, a repeat lying further back is kept.
          for (LIST<TEXT<char> >::NODE* r = results.GetLastNode(); r && looked < k && !duplicate;
               r = r->previous, ++looked)
            duplicate = r->item == *t;
          if (duplicate) continue;
          if (results.AppendItem(&*t)) appended = true;
        }
        engine.pages += 1;
        // Duplicates count too: 10 taken with 4 repeats adds 10, so the engine's limit measures
        // what it delivered.
        engine.found += uint32_t(k);
        TEXT<char> next;
        // A page that added nothing new gets no follow-up query, which stops an engine that keeps
        // repeating its results. The count is capped at INT32_MAX before it becomes an int.
        if (appended && GetSearchQuestion(read, engine.kind, taken, utf8Question, int(engine.pages),
                                          int(engine.found > INT32_MAX ? INT32_MAX : engine.found), next)) {
          // The page just read becomes the referrer of the engine's next request.
          page->document->address.LayFullAddress(engine.address);
          engine.query = next;
        }
      }
    }
    if (engine.query.count) enginesPending = 1;
  }
  fetcher->DeleteCache();
  SetPageFlags();
  return results.count > before ? 1 : 0;
}

int SRCH::KeepResult(PBLC* page) {
  if (!page) return 0;
  // This local hides the member of the same name, hence this->kept below. A page without a
  // document is kept with an empty address.
  KEPT kept;
  kept.title = page->title;
  if (page->document) page->document->address.LayFullAddress(kept.address);
  this->kept.AppendItem(&kept);
  return 1;
}

LIST<TEXT<char> >::NODE* SRCH::LogResults() {
  // The walk leaves the cursor null, so the place SpreadResults had marked is lost. An empty list
  // returns null.
  for (results.cursor = results.first; results.cursor;) results.cursor = results.cursor->next;
  return results.first;
}

int RunSearchService(SPWN&, SPWN::RQST& job) {
  // The job carries an untyped pointer, so the tag must match before the cast.
  if (job.first.tag != SRCH::Tag || !job.first.pointer) return ServiceMalformed;
  return static_cast<SRCH*>(job.first.pointer)->Dispatch(unsigned(job.a));
}
