// Finding the entries of a folder, and of its sub-folders on request, that
// match the find criteria (service 11): the name (literal, caseless, or an
// expression), an expression inside text files, and the metadata's tag,
// categories and comment. The cheap tests come first.
#include <sys/stat.h>
#include <wctype.h>

#include <cstring>

#include <utility>
#include <vector>

#include "core/FormatCodes.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "files/Directory.h"
#include "files/FindCard.h"
#include "files/FolderJobs.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

// Tests the entries the folder model already holds, and on request the trees below them, and
// appends the path of each match to the caller's list. A job enters at ServeFind, which hands the
// one shared card to FindMatchingItems; that compiles the expressions once, checks the loaded
// entries with ItemMatchesCard and descends through SearchFolder. Trail and Required point at
// locals of FindMatchingItems for the length of one search on its thread, so both are cleared
// before it returns. The card's has_ flags decide which tests run, so Settle has to follow a
// change of the criteria.
enum : int { PcreCaseless = 1 };

// The folders being searched, outermost first, by device and node: a link
// back to one of them would never end.
thread_local std::vector<std::pair<dev_t, ino_t> >* Trail = nullptr;

// Whether the folder may be entered now; pushes it on the trail.
bool EnterTrail(const TEXT<char16_t>& folder) {
  TEXT<char> name;
  struct stat st;
  // stat follows links, so a link to a folder yields the device and node of its target, which is
  // what makes a loop visible.
  if (!EncodePath(folder.data, name) || stat(name.data, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!Trail) return true;
  for (const auto& f : *Trail)
    if (f.first == st.st_dev && f.second == st.st_ino) return false;
  // Only the folders on the way down are kept, so a folder reached through two separate branches
  // is searched twice.
  Trail->emplace_back(st.st_dev, st.st_ino);
  return true;
}

// Pairs with an EnterTrail that returned true. Called after a refusal, it would drop the parent's
// pair and let a later loop through.
void LeaveTrail() {
  if (Trail && !Trail->empty()) Trail->pop_back();
}

// The letters and digits every match of the content expression holds, for
// the search on this thread; null or empty: none known.
thread_local const TEXT<char>* Required = nullptr;

bool IsFolderTarget(const FILE_DSCR& e) { return e.targetType == FILE_SCAN::Folders; }

// Equal length and equal units after lower-casing both.
bool SameNameFolded(const char16_t* a, const TEXT<char16_t>& b) {
  long i = 0;
  for (; a[i] && i < b.count; ++i)
    if (towlower(wint_t(a[i])) != towlower(wint_t(b.data[i]))) return false;
  // Both must end together: "abc" against "ABCD" stops at 3, where the first has ended but the
  // second counts 4, so the names differ.
  return !a[i] && i == b.count;
}

}  // namespace

void FILE_CARD::Settle() {
  has_name = name_pattern.IsValid() ? 1 : 0;
  // ItemMatchesCard looks at name_is_expression before has_name, so it must not stay set when the
  // name is empty.
  if (!has_name) name_is_expression = 0;
  has_content = content_expression.IsValid() ? 1 : 0;
  has_tags = (tag != 0 || categories.IsValid() || commented_only) ? 1 : 0;
}

FILE_CARD& FindCriteria() {
  static FILE_CARD card;
  return card;
}

// Appends to the list without emptying it first. Pieces are trimmed and blank ones dropped, so
// "red, , blue" adds "red" and "blue".
void SplitCategories(const TEXT<char16_t>& text, LIST<TEXT<char16_t> >& pieces) {
  for (long at = 0; at < text.count;) {
    long comma = text.Find(',', at);
    if (comma < 0) comma = text.count;
    TEXT<char16_t> piece(text.data + at, comma - at);
    piece.FullTrim();
    if (piece.IsValid()) pieces.AppendItem(&piece);
    at = comma + 1;
  }
}

// A leading '*' has nothing to repeat, so it becomes ".*", and a pattern without an anchor is made
// to cover the whole name: "*.txt" turns into "^.*.txt$". A '^' at the start or a '$' at the end
// leaves the pattern as typed, without a second anchor.
void MakeNameExpression(const TEXT<char16_t>& pattern, TEXT<char16_t>& out) {
  out.Clear();
  if (pattern.count && pattern.data[0] == '*') out.Append('.');
  out.Append(pattern);
  bool anchored = (pattern.count && pattern.data[0] == '^') || (pattern.count && pattern.data[pattern.count - 1] == '$');
  if (!anchored) {
    out.Prepend(u"^");
    out.Append('$');
  }
}

// Finds letters and digits that must stand in any matching text, so that files can be refused by a
// byte search before conversion. Only the run at the very start counts: "^colou?r" gives the run
// "colou", loses the optional 'u' and yields "colo". Fewer than two characters, or a '|' anywhere,
// yields nothing, and the filter then stays off.
void RequiredLiteral(const char16_t* expression, TEXT<char>& out) {
  out.Clear();
  if (!expression) return;
  for (const char16_t* p = expression; *p; ++p)
    if (*p == '|') return;  // an alternative need not hold it
  const char16_t* p = expression;
  if (*p == '^') ++p;
  auto plain = [](char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  long n = 0;
  while (plain(p[n])) ++n;
  // A quantifier applies to the last character alone.
  if (n && (p[n] == '?' || p[n] == '*' || p[n] == '{' || p[n] == '+')) --n;
  if (n < 2) return;
  for (long i = 0; i < n; ++i) out.Append(char(p[i]));
}

bool DRCT::FileHasExpression(TEXT<char16_t>& path, REXP& expression) {
  TEXT<unsigned char> bytes;
  if (!bytes.FromFile(path.data)) return false;
  // Text without the expression's letters, in a character set that keeps
  // them as they are (no zero bytes of wide text, no EBCDIC), cannot match.
  if (Required && Required->count && bytes.count > 0 && System.charset != 20 && System.charset != 21 &&
      !memchr(bytes.data, 0, size_t(bytes.count)) &&
      !memmem(bytes.data, size_t(bytes.count), Required->data, size_t(Required->count)))
    return false;
  UNCD converter;
  converter.Configure(0);
  converter.charset = (unsigned short)System.charset;
  TEXT<char16_t> text;
  if (bytes.count > 0 && !converter.Convert(bytes.data, int(bytes.count), text)) return false;
  // A file of zero bytes is still run against empty text, since an expression such as "^$" can
  // match it.
  return expression.Execute(text.data ? text.data : u"", text.count, 0) >= 0;
}

bool DRCT::ItemMatchesCard(FILE_DSCR& entry, FILE_CARD& card, REXP& name, REXP& content,
                           LIST<TEXT<char16_t> >& categories) {
  const char16_t* shown = entry.LayName();
  if (card.name_is_expression) {
    if (!name.Matches(shown)) return false;
  } else if (card.has_name && !SameNameFolded(shown, card.name_pattern)) {
    return false;
  }
  if (card.has_content) {
    if (entry.targetType != FILE_SCAN::Files || !IsTextualFile(entry.path.data) ||
        !FileHasExpression(entry.path, content))
      return false;
  }
  if (!card.has_tags) return true;
  // Label, categories and comment come from the metadata, so it is read before them, and only for
  // entries that got past the name and content tests.
  if (!(LayMarks(entry) & MarkMetadataRead)) ReadMetadata(entry);
  if (card.tag && entry.label != card.tag) return false;
  if (categories.IsValid()) {
    // With "red, blue" wanted and only "blue" present, found ends at 1: enough when one category
    // will do, too few when all 2 are required. The inner break counts a wanted category once even
    // if the entry repeats it.
    int required = card.all_categories ? categories.count : 1, found = 0;
    LIST<TEXT<char16_t> > own;
    SplitCategories(Categories(entry), own);
    for (auto c = categories.Top(); c && found < required; ++c)
      for (auto o = own.Top(); o; ++o)
        if (*o == *c) {
          ++found;
          break;
        }
    if (found < required) return false;
  }
  if (card.commented_only && Comment(entry).IsEmpty()) return false;
  return true;
}

void DRCT::SearchFolder(TEXT<char16_t>& where, FILE_CARD& card, REXP& name, REXP& content,
                        LIST<TEXT<char16_t> >& categories, LIST<TEXT<char16_t> >& results, SPWN& worker) {
  // The slash is added to a copy, because where is the path of a live entry that the caller still
  // uses.
  TEXT<char16_t> scanned(where);
  if (scanned.IsEmpty() || scanned.data[scanned.count - 1] != '/') scanned.Append('/');
  TEXT<char16_t> meta;
  if (card.has_tags && !MakeMetadataPath(scanned, meta, MetadataExists | MetadataFolder)) return;
  // Every return above this line leaves the trail alone; from here on LeaveTrail must be reached.
  if (!EnterTrail(scanned)) return;
  FILE_SCAN sub;
  if (sub.Open(scanned.data, pattern.data, type_flags)) {
    FILE_DSCR e;
    while (worker.IsEnabled() && sub.FindNext(e)) {
      // A folder is tested itself and then entered whether or not it matched, so matches below a
      // folder of another name are still found.
      if (ItemMatchesCard(e, card, name, content, categories)) results.AppendItem(&e.path);
      if (card.in_subfolders && IsFolderTarget(e))
        SearchFolder(e.path, card, name, content, categories, results, worker);
    }
    sub.Close();
  }
  LeaveTrail();
}

int DRCT::FindMatchingItems(FILE_CARD* card, LIST<TEXT<char16_t> >& results, SPWN& worker) {
  worker.lock.On();
  unsigned job = worker.jobId;
  worker.lock.Off();
  // A card with no criterion would match everything, so it ends the job at once; the end message
  // is posted here too, as the view is told of it on the other paths.
  if (!card || !(card->has_name || card->has_content || card->has_tags) || (card->has_tags && !has_metadata)) {
    reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
    return JobNoCriteria;
  }
  REXP name, content;
  TEXT<char16_t> expression;
  if (card->name_is_expression) MakeNameExpression(card->name_pattern, expression);
  if ((card->name_is_expression && !name.Configure(expression.data, PcreCaseless)) ||
      (card->has_content && !content.Configure(card->content_expression.data, 0)))
    return DismissService(job, JobBadExpression);
  LIST<TEXT<char16_t> > categories;
  SplitCategories(card->categories, categories);
  // Emptied only after the criteria and expressions are accepted, so a refused search leaves the
  // earlier results in place.
  results.Erase();
  TEXT<char> required;
  if (card->has_content) RequiredLiteral(card->content_expression.data, required);
  Required = &required;
  std::vector<std::pair<dev_t, ino_t> > trail;
  Trail = &trail;
  // The starting folder goes on the trail first, so a link below that leads back to it is not
  // entered.
  EnterTrail(folder);
  // The model's lock is held for the whole walk, sub-folders included, because the loop follows
  // the entry list by its next pointers.
  lock.On();
  for (auto* n = entries.first; n && worker.IsEnabled(); n = n->next) {
    FILE_DSCR& e = n->item;
    if (ItemMatchesCard(e, *card, name, content, categories)) results.AppendItem(&e.path);
    if (card->in_subfolders && IsFolderTarget(e))
      SearchFolder(e.path, *card, name, content, categories, results, worker);
  }
  lock.Off();
  Trail = nullptr;
  Required = nullptr;
  // Read before the message is posted, so the returned code reflects the state at the end of the
  // walk. Paths found before a stop remain in results.
  bool stopped = !worker.IsEnabled();
  reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
  if (stopped) return JobStopped;
  return results.count;
}

namespace {

int ServeFind(SPWN& worker, SPWN::RQST& job) {
  DRCT* model = static_cast<DRCT*>(ServiceObject(job.first, Tag4("DRCT")));
  auto* results = static_cast<LIST<TEXT<char16_t> >*>(ServiceObject(job.second, Tag4("LIST")));
  if (!model || !results) return JobNothingToDo;
  return model->FindMatchingItems(&FindCriteria(), *results, worker);
}

}  // namespace

void RegisterFindService() { RegisterService(ServiceFindItems, ServeFind); }
