// The web search: a question sent to every active search engine, the result
// links told apart from the engines' own links, the next results page found,
// and the results shown a page at a time in a search panel.
//
// SRCH is one search, kept by its subject; ENGN one engine's state inside it;
// KEPT a result page the user kept. The search reaches the network and the
// panel only through SRCH_FETCH and SRCH_PANEL, which the workspace
// implements.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "core/Uri.h"
#include "core/Variant.h"

class DCMT;
class PAGE;
class PBLC;
class HTML_NODE;
class SRLZ;
class VIEW;
class SRCH;
struct CRWL;

// Fetch flags of the search's fetches (the navigator's, docs/DocumentRecord.h).
enum : unsigned {
  SRCH_FETCH_ENGINE_PAGE = 0x43000001,  // an engine's home page, complete and parsed
  SRCH_FETCH_SUBMISSION = 0x40800109,   // the learning form's submission
  SRCH_FETCH_RESULTS = 0x43000101,      // a results page, with the engine page as referrer
  SRCH_FETCH_OPEN_RESULT = 0x48040000,  // a result opened as a layer of the panel
};

// Service dispatch kinds (service 20's first integer).
enum : unsigned {
  SRCH_SHOW_PAGE = 1,
  SRCH_NEXT_PAGE = 2,
  SRCH_PREVIOUS_PAGE = 3,
  SRCH_FIRST_PAGE = 4,
};

// Engine flags of the settings' engine list.
enum : uint32_t {
  CRWL_MANUAL_QUERY = 0x2,
  CRWL_ACTIVE = 0x4,
};

// Template kinds: the charset id the question is sent in.
enum : uint32_t {
  SRCH_KIND_BYTES = 0,
  SRCH_KIND_UTF8 = 3,
};

enum : unsigned char { SRCH_FORM_ESCAPE = 9 };  // WURI::Escape mask for form data

// Interface texts.
enum : int {
  LiteralNoEnginesSelected = 698,
};

// Form ids and values the search opens.
enum : unsigned {
  SRCH_FORM_QUESTION = 2,
  SRCH_FORM_PROCESS = 29,
  SRCH_FORM_PREFERENCES = 39,
  SRCH_PREFERENCES_SEARCH_PAGE = 2128,
};

// The mark a query template carries where the question goes.
inline constexpr char SRCH_QUESTION_MARK[] = "(...)";

// What the search asks of the network: a synchronous fetch that gives a
// document only once it is complete. The fetcher owns what it gives until
// DeleteCache or its end.
class SRCH_FETCH {
public:
  virtual ~SRCH_FETCH() = default;
  virtual DCMT* FetchDocument(WURI& address, unsigned fetchFlags, DCMT* referrer) = 0;
  virtual void DeleteCache() {}
};

// What the search asks of the search panel it is bound to.
class SRCH_PANEL {
public:
  virtual ~SRCH_PANEL() = default;
  // How many page layers the panel shows at once.
  virtual int LayLayerLimit() = 0;
  // Detaches every layer; non-zero on success.
  virtual int ClearLayers() = 0;
  // Whether the panel is enabled and its worker neither cancelled nor ending.
  virtual bool MayOpen() = 0;
  // Opens a result as a page layer of the panel.
  virtual void OpenResult(WURI& address) = 0;
  // The panel's navigator, through which results pages are fetched.
  virtual SRCH_FETCH* LayFetcher() = 0;
  // The view of the panel's editor (the parent of the forms the search opens); may be null.
  virtual VIEW* LayView() { return nullptr; }
  // A search that gathered nothing shows its state (form 29 beside the panel).
  virtual void ShowState(SRCH* search);
};

class SRCH_LINKS;
// What the extraction reads of a results page: its tree, its address, the
// base its links resolve against, and its charset id.
struct SRCH_RESULTS_PAGE {
  HTML_NODE* root = nullptr;
  const WURI* address = nullptr;
  const char* base = nullptr;  // null: the address
  unsigned charset = 0;
  // The page's links, gathered by the first pass that reads them and shared
  // by the next ones; null: each pass walks the tree itself.
  SRCH_LINKS* links = nullptr;
};
// Whether a link's domain belongs to a known engine.
using SRCH_KNOWN_ENGINE = bool (*)(const TEXT<char>& domain);

// The page of a complete document when it is a parsed web page, else null.
PAGE* ParsedPage(DCMT* document);

// A link back to the results address that differs from the page's own in
// one variable: a candidate for the next results page.
struct SRCH_PAGING {
  TEXT<char> address;  // the link's full address
  TEXT<char> host;
  TEXT<char> key;      // the variable's key
  uint64_t signature = 0;  // of the variables before it that are not numbers
  int index = 0;       // which network address of its link (1 the first)
  int variables = 0;
  int nonNumbers = 0;
  int questions = 0;   // variables that carry the question unchanged
  int variable = 0;    // the variable's index
  int64_t value = -1;  // its number; -1 when it is not one
  int64_t label = 0;   // the link text's page number
  int64_t page = 0;    // the page index it leads to; -1 when unknown
  uint32_t score = 0xFFFFFFFF;
};

struct ENGN {
  TEXT<char16_t> name;
  TEXT<char> address;  // the engine's address, then the last results page that led further
  TEXT<char> query;    // the next results page to fetch; empty when none
  uint32_t kind = 0;   // template kind
  uint32_t pages = 0;  // results pages taken
  uint32_t found = 0;  // result addresses the pages gave

  bool operator==(const ENGN& o) const {
    return name == o.name && address == o.address && query == o.query && kind == o.kind && pages == o.pages &&
           found == o.found;
  }
  int Serialize(SRLZ& stream);
};

struct KEPT {
  TEXT<char16_t> title;
  TEXT<char> address;

  bool operator==(const KEPT& o) const { return title == o.title && address == o.address; }
  int Serialize(SRLZ& stream);
};

class SRCH {
public:
  static constexpr uint32_t Tag = Tag4("SRCH");

  TEXT<char16_t> question;
  LIST<ENGN> engines;
  LIST<TEXT<char> > results;
  LIST<KEPT> kept;
  LOCK mutex;
  SRCH_PANEL* panel = nullptr;  // not owned; set and cleared by the panel
  int32_t offset = 0;
  int32_t size = 0;             // 0: taken from the panel when first needed
  TEXT<char> utf8Question;
  int64_t startTime = 0;
  uint8_t previousPage = 0;
  uint8_t nextPage = 0;
  uint8_t enginesPending = 0;
  uint8_t fourthFlag = 0;       // never set here; kept in the record

  SRCH() = default;
  ~SRCH() = default;
  SRCH(const SRCH&) = delete;
  // A copy of the record (its own mutex; no panel), taken under the
  // source's mutex; the subject's list copies its searches this way.
  SRCH& operator=(const SRCH& o);
  // Lists of searches compare by identity.
  bool operator==(const SRCH& o) const { return this == &o; }

  // A search made with new lives while it is held: its maker holds it once,
  // a dialog showing it holds it too, and the last release frees it. A
  // search kept by value is never released by its owner.
  void Hold() { holds.fetch_add(1, std::memory_order_relaxed); }
  static void Release(SRCH* search);

  // ---- the process
  int Configure(const char16_t* question, VIEW* parent);
  int Dispatch(unsigned kind);
  int SpreadResults();
  int FeedResults();
  int KeepResult(PBLC* page);
  LIST<TEXT<char> >::NODE* LogResults();
  int Serialize(SRLZ& stream);

  // The engine query of one engine: the template with its "(...)" replaced by
  // the question escaped as form data (UTF-8 for kind 3, else its low bytes).
  static void ComposeQuery(const TEXT<char>& pattern, uint32_t kind, const TEXT<char16_t>& question,
                           const TEXT<char>& utf8, TEXT<char>& out);

  // ---- result extraction
  static int GetSearchResults(PAGE* page, unsigned kind, LIST<TEXT<char> >& results);
  static int GetSearchResults(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                              SRCH_KNOWN_ENGINE known);
  static void NormalizeVariables(LIST<BTKV>& variables, unsigned charset);
  static const char* FindNetworkAddress(const char* text, int* skip);
  static int IsTopLevelDomain(const char* text);
  static int IsCodifiedAddress(const char* address);
  enum : int { TopLevelDomainCount = 266 };
  static const char* const TopLevelDomain[TopLevelDomainCount];

  // ---- the next results page
  static int GetSearchQuestion(PAGE* page, unsigned kind, LIST<TEXT<char> >& results, TEXT<char>& question,
                               int pages, int found, TEXT<char>& next);
  static int GetSearchQuestion(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                               TEXT<char>& question, int pages, int found, TEXT<char>& next);
  // The scored paging candidates of a results page, in link order; their count.
  static int ScorePagingCandidates(PAGE* page, unsigned kind, LIST<TEXT<char> >& results,
                                   const TEXT<char>& question, int pages, int found,
                                   std::vector<SRCH_PAGING>& candidates);
  static int ScorePagingCandidates(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                                   const TEXT<char>& question, int pages, int found,
                                   std::vector<SRCH_PAGING>& candidates);
  // The results page of a parsed page.
  static SRCH_RESULTS_PAGE ResultsPageOf(PAGE* page);
  // Whether a domain belongs to an engine of the settings' list.
  static bool IsKnownEngine(const TEXT<char>& domain);
  static int NumerizeLabel(const TEXT<char16_t>& label, int value);

private:
  std::atomic<int> holds{1};

  void AddEngineQueries(LIST<CRWL>& engines);
  void SetPageFlags();
};

// The search's fetcher for the engines' home pages and learning submissions
// (a navigator made for the call, or a test's). Null: the program's navigator.
void RegisterLearningFetcher(SRCH_FETCH* (*make)(), void (*release)(SRCH_FETCH*));
SRCH_FETCH* MakeLearningFetcher();
void ReleaseLearningFetcher(SRCH_FETCH* fetcher);

// The routine of service 20: the request's first value an 'SRCH' object, its
// first integer the kind.
int RunSearchService(SPWN& worker, SPWN::RQST& job);
// Attaches service 20 and the search forms.
void RegisterWebSearch();
