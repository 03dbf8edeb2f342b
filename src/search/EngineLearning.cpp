/*
 * Finds a form on an engine's page that can carry a question and works out the query it would
 * send. BuildQuery fetches the page, sorts each form's controls by widget kind and lets the Choose
 * methods put those that would be sent into a set of marks; MakeQueryString then writes the marked
 * ones as name and value pairs. The first form that yields a query is submitted, and the address
 * of the result becomes the template. CRWL_LEARNING_JOB runs the same steps for a list of engines
 * on a thread, with settings read before the thread starts.
 */
#include "search/EngineLearning.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "search/Search.h"
#include "search/SearchKit.h"
#include "style/ElementConfigure.h"
#include "style/ElementLayer.h"
#include "style/FormControls.h"
#include "sys/System.h"
#include "widgets/List.h"
#include "widgets/Widget.h"

namespace {

enum : unsigned { LearningLanguages = 160 };

ATOM* Attribute(const HTML_ELMT* e, const char16_t* name) { return ElementAttribute(e, name); }

bool AttributeHolds(const HTML_ELMT* e, const char16_t* name, bool (*test)(const TEXT<char16_t>&)) {
  ATOM* a = Attribute(e, name);
  return a && test(a->item);
}

// Two missing attributes do not match, so a LABEL without "for" is not taken for a control without
// "id".
bool SameText(const ATOM* a, const ATOM* b) { return a && b && (a == b || a->item == b->item); }

// The form an element belongs to, following links between elements.
HTML_ELMT* OwnerForm(const HTML_ELMT* e) {
  HTML_ELMT* f = e->form;
  // The guard ends the walk even if the links form a ring; a chain that does not reach a FORM
  // gives null.
  for (unsigned guard = 0; f && f->tag != HTML_TAG_FORM && guard < HTML_DEPTH_MAX; ++guard) f = f->form;
  return f && f->tag == HTML_TAG_FORM ? f : nullptr;
}

// Walks the stem's branches from the first and remembers the one passed last. A first branch, or a
// node without a stem, gives null.
HTML_NODE* PreviousSibling(const HTML_NODE* node) {
  HTML_NODE* stem = node->stem;
  if (!stem) return nullptr;
  HTML_NODE* before = nullptr;
  for (HTML_NODE* n = stem->branch; n && n != node; n = n->peer) before = n;
  return before;
}

// The caption a neighbour gives a control: a text node, or a LABEL for the
// control's id whose first child is a text node.
const TEXT<char16_t>* Caption(const HTML_ELMT* control, const HTML_NODE* neighbour) {
  if (!neighbour) return nullptr;
  if (neighbour->IsRecord()) return &static_cast<const HTML_TEXT*>(neighbour)->text;
  if (!neighbour->IsElement() || neighbour->tag != HTML_TAG_LABEL) return nullptr;
  const HTML_ELMT* label = neighbour->AsElement();
  if (!SameText(Attribute(label, u"for"), Attribute(control, u"id"))) return nullptr;
  const HTML_NODE* first = label->branch;
  return first && first->IsRecord() ? &static_cast<const HTML_TEXT*>(first)->text : nullptr;
}

bool IsText(const VRNT& v) {
  return v.tag == VRNT::Bstr || v.tag == VRNT::Wstr || v.tag == VRNT::ByteText || v.tag == VRNT::DualText ||
         v.tag == VRNT::LentByteText || v.tag == VRNT::LentDualText;
}

// With forms switched off nothing counts as a submit control, so ChooseSubmitItem gets an empty
// list and the form is passed over.
bool IsSubmitControl(const HTML_ELMT* e, const CRWL_LEARNER::SETTINGS& settings) {
  const WDGT* w = e->widget;
  if (!settings.displayForms || !w || !w->IsEnabled() || (w->holderFlags & FORM_FLAG_DISABLED)) return false;
  return (w->kind == WdgtGate && w->id == FORM_ID_SUBMIT) || w->kind == WdgtIcon;
}

// Climbs to the top of the tree; a top that is not a root node has no page to give.
PAGE* OwnerPage(const HTML_ELMT* e) {
  const HTML_NODE* n = e;
  while (n->stem) n = n->stem;
  return n->kind == HTML_KIND_ROOT ? static_cast<const HTML_ROOT*>(n)->page : nullptr;
}

bool IsEnabled(const WDGT* w) { return w->IsEnabled() && !(w->holderFlags & FORM_FLAG_DISABLED); }

// The separator is written only when the query already holds a pair, giving a=1 and then a=1&b=2.
// Text is turned into bytes of the given kind before escaping, because the escapes stand for
// bytes, not characters.
void AppendPair(TEXT<char>& query, const TEXT<char16_t>& name, const TEXT<char16_t>& value, unsigned kind) {
  TEXT<char> bytes;
  if (query.count) query.Append(int('&'));
  KindBytes(name, kind, bytes);
  query.Append(WURI::Escape(bytes, SRCH_FORM_ESCAPE));
  query.Append(int('='));
  KindBytes(value, kind, bytes);
  query.Append(WURI::Escape(bytes, SRCH_FORM_ESCAPE));
}

// Whether the form shows: styled from the root down (a page fetched for
// learning is never laid out), neither it nor an ancestor with display
// "none" or visibility hidden.
bool IsShown(PAGE* page, HTML_ELMT* form) {
  std::vector<HTML_ELMT*> chain;
  for (HTML_ELMT* e = form; e; e = e->LayStemElement()) chain.push_back(e);
  // The chain was gathered from the form upwards, so it is read backwards to style each ancestor
  // before its descendants.
  for (size_t i = chain.size(); i-- > 0;) {
    HTML_ELMT* e = chain[i];
    // An ancestor that cannot be styled is skipped without a verdict, but a form that cannot be
    // styled counts as not shown.
    if (!e->Stylize(1, 600, 256, page, 0)) {
      if (e == form) return false;
      continue;
    }
    ELMT_LAYR layer(e);
    if (layer.LayJunction() == FRMT_DISPLAY_NONE || !layer.LayVisibility()) return false;
  }
  return true;
}

bool IsWebScheme(const WURI& u) { return (u.flags & (WURI::Http | WURI::Https)) && u.host.count; }

}  // namespace

bool CRWL_LEARNER::IsSearchField(const TEXT<char16_t>& text) {
  static const char* const words[] = {"search", "cherch", "such", "busc", "cerca", "zoek", "szuka"};
  for (const char* w : words)
    if (HoldsWord(text, w)) return true;
  if (text.Find(u'\u00BB') >= 0) return true;
  // "sök" read as Latin-1 from its UTF-8 bytes with a replacement character.
  static const char16_t misread[] = {u's', u'\u00EF', u'\u00BF', u'\u00BD', 0};
  // The bound leaves four units from i on, so the comparison of the three after the "s" stays
  // inside the text.
  for (long i = 0; i + 4 <= text.count; ++i) {
    char16_t c = text.data[i];
    if ((c == u's' || c == u'S') && !memcmp(text.data + i + 1, misread + 1, 3 * sizeof(char16_t))) return true;
  }
  return false;
}

bool CRWL_LEARNER::IsLanguageField(const TEXT<char16_t>& text) {
  static const char* const words[] = {"lang", "idiom", "sprach", "lengu", "lingu", "vocab"};
  for (const char* w : words)
    if (HoldsWord(text, w)) return true;
  return false;
}

// The code must stand alone, with no ASCII letter on either side, and its first occurrence
// decides. For "en", "lang_EN" matches because "_" is no letter, while "French" fails on the "r"
// before it. Only the text is lowered, so the code must be given in lower case.
bool CRWL_LEARNER::IsLanguageOption(const TEXT<char16_t>& text, const char* code) {
  if (!code || strlen(code) != 2) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c; };
  auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  for (long i = 0; i + 2 <= text.count; ++i) {
    if (lower(text.data[i]) != char16_t(code[0]) || lower(text.data[i + 1]) != char16_t(code[1])) continue;
    if (i > 0 && letter(text.data[i - 1])) return false;
    if (i + 2 < text.count && letter(text.data[i + 2])) return false;
    return true;
  }
  return false;
}

CRWL_LEARNER::SETTINGS CRWL_LEARNER::ReadSettings() {
  SETTINGS s;
  GLOBAL_HOLD hold;
  s.displayForms = Global.settings.displayForms != 0;
  int language = Global.settings.searchLanguage;
  // Index 0 and anything outside the table leave language null, which turns off the language
  // preference in both option choosers.
  if (Global.settings.searchLanguageOn && language >= 1 && language < int(LearningLanguages))
    s.language = IsoLanguageCode[language];
  return s;
}

// Marks at most one button of a radio group: first one that belongs to a language field and whose
// value names the search language, else the first with a "checked" attribute. A group with neither
// adds nothing to the query.
int CRWL_LEARNER::ChooseForkOption(LIST<HTML_ELMT*>& group, MARKS& marks, const SETTINGS& settings) {
  if (settings.language)
    for (LIST<HTML_ELMT*>::ITER it = group; it; ++it) {
      HTML_ELMT* b = *it;
      if (b->tag != HTML_TAG_INPUT) continue;
      bool field = AttributeHolds(b, u"name", IsLanguageField) || AttributeHolds(b, u"id", IsLanguageField) ||
                   AttributeHolds(b, u"title", IsLanguageField) || AttributeHolds(b, u"value", IsLanguageField);
      if (!field) {
        // A radio button's caption is looked for after it, unlike those of lists and submit items,
        // which are looked for before them.
        const TEXT<char16_t>* caption = Caption(b, b->peer);
        field = caption && IsLanguageField(*caption);
      }
      ATOM* value = Attribute(b, u"value");
      if (field && value && IsLanguageOption(value->item, settings.language)) {
        marks.insert(b);
        return 1;
      }
    }
  for (LIST<HTML_ELMT*>::ITER it = group; it; ++it)
    if ((*it)->tag == HTML_TAG_INPUT && Attribute(*it, u"checked")) {
      marks.insert(*it);
      return 1;
    }
  return 0;
}

// Prefers an enabled option for the search language when the list looks like a language field.
// Otherwise it keeps the present selection, or selects option 0 if there is none. Returns 0 when
// nothing could be selected, and the list is then left out of the query.
int CRWL_LEARNER::ChooseListOption(HTML_ELMT* e, MARKS& marks, const SETTINGS& settings) {
  if (!e || e->tag != HTML_TAG_SELECT || !e->widget || e->widget->kind != WdgtList) return 0;
  LIST_WDGT* list = static_cast<LIST_WDGT*>(e->widget);
  // The options are the layout's to build; a page fetched for learning is
  // never laid out.
  if (!list->optionCount)
    if (PAGE* page = OwnerPage(e)) BuildOptionList(e, list, page);
  if (settings.language) {
    bool field = AttributeHolds(e, u"name", IsLanguageField) || AttributeHolds(e, u"id", IsLanguageField) ||
                 AttributeHolds(e, u"title", IsLanguageField);
    if (!field) {
      const TEXT<char16_t>* caption = Caption(e, PreviousSibling(e));
      field = caption && IsLanguageField(*caption);
    }
    if (field)
      for (int i = 0; i < list->optionCount; ++i) {
        if (list->LayOptionFlag(i, LoDisabled)) continue;
        TEXT<char16_t> value;
        const VRNT& v = list->LayOptionValue(i);
        if (IsText(v)) value.Load(v);
        if (IsLanguageOption(list->LayOptionLabel(i), settings.language) ||
            (IsText(v) && IsLanguageOption(value, settings.language))) {
          // The choice is made in the widget itself, because MakeQueryString later reads the
          // selection back from it.
          list->SetSelected(i, LmAdd);
          marks.insert(e);
          return 1;
        }
      }
  }
  if (list->LaySelected(0) >= 0 || list->SetSelected(0, 0)) {
    marks.insert(e);
    return 1;
  }
  return 0;
}

// Serves both the submit controls and the text fields. It marks one item, the first that looks
// like a search control or else simply the first, and fails only on an empty list.
int CRWL_LEARNER::ChooseSubmitItem(LIST<HTML_ELMT*>& items, MARKS& marks) {
  for (LIST<HTML_ELMT*>::ITER it = items; it; ++it) {
    HTML_ELMT* e = *it;
    // The name and value are tested for INPUT and BUTTON only; the id and title are tested for
    // whatever element is in the list.
    bool named = e->tag == HTML_TAG_INPUT || e->tag == HTML_TAG_BUTTON;
    bool field = (named && (AttributeHolds(e, u"name", IsSearchField) || AttributeHolds(e, u"value", IsSearchField))) ||
                 AttributeHolds(e, u"id", IsSearchField) || AttributeHolds(e, u"title", IsSearchField);
    if (!field) {
      const TEXT<char16_t>* caption = Caption(e, PreviousSibling(e));
      field = caption && IsSearchField(*caption);
    }
    if (field) {
      marks.insert(e);
      return 1;
    }
  }
  if (!items.first) return 0;
  marks.insert(items.first->item);
  return 1;
}

// Pairs come out in the order of the controls list, which BuildQuery fills in document order. A
// marked control without a name or a widget is passed over, and 0 means that no pair was written.
int CRWL_LEARNER::MakeQueryString(LIST<HTML_ELMT*>& controls, const MARKS& marks, unsigned kind, TEXT<char>& query) {
  query.Clear();
  for (LIST<HTML_ELMT*>::ITER it = controls; it; ++it) {
    HTML_ELMT* e = *it;
    // A naming index of 0 means no slot is recorded, so the "name" attribute is looked up instead.
    ATOM* name = e->naming ? e->slots[e->naming] : Attribute(e, u"name");
    WDGT* w = e->widget;
    if (!marks.count(e) || !name || !w) continue;
    TEXT<char16_t> value;
    switch (w->kind) {
    case WdgtLabel:
    case WdgtGate:
    case WdgtFlag:
    case WdgtFork:
      if (IsText(w->value)) AppendPair(query, name->item, value.Load(w->value), kind);
      break;
    // The placeholder is written whatever the field contains. BuildQuery marks a single text field
    // through ChooseSubmitItem, so it enters the form's query once.
    case WdgtText: AppendPair(query, name->item, TEXT<char16_t>(SRCH_QUESTION_MARK), kind); break;
    case WdgtList: {
      LIST_WDGT* list = static_cast<LIST_WDGT*>(w);
      // A list with several selected options gives one pair for each, all under the same name; a
      // negative index ends the selection.
      for (int k = 0;; ++k) {
        int index = list->LaySelected(k);
        if (index < 0) break;
        const VRNT& v = list->LayOptionValue(index);
        if (IsText(v)) AppendPair(query, name->item, value.Load(v), kind);
      }
      break;
    }
    default: break;
    }
  }
  return query.count ? 1 : 0;
}

int CRWL_LEARNER::BuildQuery(SRCH_FETCH& fetcher, const char* address, TEXT<char>& query, unsigned& kind,
                             const SETTINGS& settings) {
  WURI engine;
  if (!address || !*address) return 0;
  // An engine known by its host alone (as the default engines are) is a web page.
  TEXT<char> full(address);
  if (full.Find("://", 0) < 0) full.Prepend("http://");
  if (!engine.Configure(full.data, nullptr, 0)) return 0;
  DCMT* home = fetcher.FetchDocument(engine, SRCH_FETCH_ENGINE_PAGE, nullptr);
  PAGE* page = ParsedPage(home);
  if (!page || !settings.displayForms) return 0;

  HTML_ELMT* chosen = nullptr;
  TEXT<char> formQuery;
  for (HTML_NODE* node = page->tree.root; node && !chosen; node = node->LayNextNode()) {
    if (!node->IsElement() || node->tag != HTML_TAG_FORM) continue;
    HTML_ELMT* form = node->AsElement();
    if (!IsShown(page, form)) continue;
    // The attribute must be present but may be empty, in which case the request below is only "?"
    // and the query, resolved against the base.
    if (!Attribute(form, u"action")) continue;
    ATOM* method = Attribute(form, u"method");
    // A missing method counts as get.
    if (method && !(method->item.count == 3 && RawCompare(method->item.data, u"get", 3) == 0)) continue;

    LIST<HTML_ELMT*> controls, submits, fields, group;
    MARKS marks;
    ATOM* groupName = nullptr;
    // This is the same step that walks the whole document from its root, so it does not stop at
    // the end of the form. OwnerForm decides membership, which also admits controls placed outside
    // the form but linked to it.
    for (HTML_NODE* n = form->LayNextNode(); n; n = n->LayNextNode()) {
      if (!n->IsElement()) continue;
      HTML_ELMT* e = n->AsElement();
      if (e == form || OwnerForm(e) != form) continue;
      controls.AppendItem(&e);
      // Submit controls are set aside unmarked, because only the one picked by ChooseSubmitItem
      // may enter the query.
      if (IsSubmitControl(e, settings)) {
        submits.AppendItem(&e);
        continue;
      }
      WDGT* w = e->widget;
      if (!w || !IsEnabled(w)) continue;
      switch (w->kind) {
      case WdgtLabel: marks.insert(e); break;
      case WdgtGate:
        if (w->id != FORM_ID_RESET) marks.insert(e);
        break;
      case WdgtFlag:
        if (w->state & WsSignaled) marks.insert(e);
        break;
      case WdgtFork: {
        ATOM* name = Attribute(e, u"name");
        // A change of name closes the group collected so far. With buttons named a, a, b, the two
        // a's are settled on reaching b, and b itself is settled after the loop.
        if (groupName && !SameText(groupName, name)) {
          ChooseForkOption(group, marks, settings);
          group.Erase();
        }
        groupName = name;
        group.AppendItem(&e);
        break;
      }
      case WdgtText:
        // Masked fields are kept out of the list, so the placeholder cannot land in one.
        if (!(w->holderFlags & FORM_FLAG_MASKED)) fields.AppendItem(&e);
        break;
      case WdgtList: ChooseListOption(e, marks, settings); break;
      default: break;
      }
    }
    if (!controls.IsValid()) continue;
    if (group.IsValid()) ChooseForkOption(group, marks, settings);
    // A form needs both a submit control and a usable text field; without either, the search goes
    // on to the next form.
    if (!ChooseSubmitItem(submits, marks) || !ChooseSubmitItem(fields, marks)) continue;
    ATOM* charset = Attribute(form, u"accept-charset");
    if (charset)
      kind = charset->item.RawFind("UTF-8", 0, -1) >= 0 ? SRCH_KIND_UTF8 : SRCH_KIND_BYTES;
    else
      kind = page->document->charset == SRCH_KIND_UTF8 ? SRCH_KIND_UTF8 : SRCH_KIND_BYTES;
    if (MakeQueryString(controls, marks, kind, formQuery)) chosen = form;
  }
  if (!chosen) return 0;

  TEXT<char> request;
  ATOM* action = Attribute(chosen, u"action");
  if (action->item.count && !UNCD::EncodeUtf8(action->item.data, int(action->item.count), request)) request.Clear();
  request.Append(int('?')).Append(formQuery);
  TEXT<char> base;
  // The base given by the document comes first, and its own address serves when there is none.
  if (const TEXT<char>* b = page->document->base.LayText()) base = *b;
  else page->document->address.LayFullAddress(base);
  WURI submission;
  // Questions are sent to web addresses only, whatever the form names.
  if (!submission.Configure(request.data, base.data, 0) || !IsWebScheme(submission)) return 0;
  DCMT* result = fetcher.FetchDocument(submission, SRCH_FETCH_SUBMISSION, page->document);
  // The fetch may have been redirected, so the scheme of the address actually reached is checked
  // as well as that of the submission.
  if (!result || result->state != DocumentComplete || !IsWebScheme(result->address)) return 0;
  result->address.LayFullAddress(query);
  return query.count ? 1 : 0;
}

int CRWL_LEARNER::BuildQuery(const char* address, TEXT<char>& query, unsigned& kind) {
  SRCH_FETCH* fetcher = MakeLearningFetcher();
  if (!fetcher) return 0;
  int done = BuildQuery(*fetcher, address, query, kind, ReadSettings());
  ReleaseLearningFetcher(fetcher);
  return done;
}

// Learns into temporaries, so a failed attempt leaves the old template in place. The result then
// is still 1 if the entry had a template before; it does not tell whether anything new was
// learned.
int CRWL_LEARNER::Update(CRWL& engine) {
  if (engine.address.count) {
    TEXT<char> t;
    unsigned k = 0;
    if (BuildQuery(engine.address.data, t, k)) {
      engine.query = t;
      engine.kind = k;
    }
  }
  return engine.address.count && engine.query.count ? 1 : 0;
}

// ---- learning on a thread of its own ----------------------------------------------

int CRWL_LEARNING_JOB::Start(const LIST<CRWL>& engines) {
  if (!done_.load(std::memory_order_acquire)) return 0;
  // A finished thread stays joinable until it is joined, and assigning a new std::thread over a
  // joinable one ends the program.
  Join();
  engines_.Replicate(engines);
  // Read on the calling thread, so the worker needs no global lock for its settings.
  settings_ = CRWL_LEARNER::ReadSettings();
  learned_ = 0;
  // Must come before the thread is made. Set afterwards, it could overwrite the true stored by a
  // thread that had already finished, and the job would look busy for good.
  done_.store(false, std::memory_order_release);
  thread_ = std::thread([this] {
    // Each fetch is bounded by the navigator's wait; the whole job by this:
    // engines not begun in time are left unlearned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LearningLimitMs);
    SRCH_FETCH* fetcher = MakeLearningFetcher();
    int i = 0;
    for (LIST<CRWL>::ITER it = engines_; it && fetcher; ++it, ++i) {
      TEXT<char> query;
      unsigned kind = 0;
      // Only the first 64 entries can be learned, as learned_ has one bit for each. The deadline
      // is tested before an engine is begun, so one already under way runs to its end.
      if (!it->address.count || i >= 64 || std::chrono::steady_clock::now() > deadline) continue;
      if (CRWL_LEARNER::BuildQuery(*fetcher, it->address.data, query, kind, settings_)) {
        it->query = query;
        it->kind = kind;
        // The bit matches the entry's position: the entry at index 3 sets 8, which Learned(3)
        // reads. The cast to 64 bits is needed for positions from 31 up.
        learned_ |= uint64_t(1) << i;
      }
    }
    if (fetcher) ReleaseLearningFetcher(fetcher);
    // Has to be the thread's last step. The release pairs with the acquire in IsDone, so whoever
    // sees true also sees the finished engines_ and learned_. It is reached without a fetcher too,
    // which leaves all entries unlearned.
    done_.store(true, std::memory_order_release);
  });
  return 1;
}

// Can be called repeatedly or before any Start, since a thread that is not joinable is skipped.
// The list belongs to the job and goes with it.
LIST<CRWL>& CRWL_LEARNING_JOB::Join() {
  if (thread_.joinable()) thread_.join();
  return engines_;
}
