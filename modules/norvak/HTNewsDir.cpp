/*
 * Turns a news server's group lists and article overviews into an HTML page of nested lists. The
 * list stream gathers bytes into lines and parses each into an entry of a directory, whose page
 * head is written when the directory is made. With the key HT_NDK_NONE an entry is written and
 * deleted at once; otherwise entries wait until HTNewsDir_free sorts them, folds groups or threads
 * articles, writes them, ends the page and frees the directory. Group names received from a server
 * are also kept in a per-server cache, from which a later page can be built without a transfer.
 * The clock is state shared by all listings.
 */
#include "HTNewsDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "HTAtom.h"
#include "HTEscape.h"
#include "HTLib.h"
#include "HTMLGen.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTUTree.h"
#include "HTUser.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

// One line of the listing: an article, a group or a group pattern. A zero number or date means
// unknown, and the comparisons and ranges treat it so. The links to other nodes are plain
// pointers; the directory's entries own the nodes.
struct HTNewsNode {
  int index = 0;  // order of arrival, the last tie-breaker
  int number = 0;
  std::string name;
  std::string subject;
  std::string author;
  bool hasAuthor = false;
  int64_t date = 0;
  std::vector<std::string> references;
  // The listed articles that the references name, in the order of the references.
  std::vector<HTNewsNode*> found;
  HTNewsNode* parent = nullptr;
  // The child linked last; FoldGroups hides it once a second group joins the same pattern.
  HTNewsNode* lastChild = nullptr;
  bool shown = true;
  bool isTemplate = false;
  int children = 0;
  // The count of shown ancestors, which is the nesting depth in the page. It is valid only after
  // SetLevels.
  int level = 0;
  // The range of numbers, and below it of dates, over the entry itself and the children linked to
  // it. CompareNodes falls back on the low ends when the entry has no number or date of its own.
  int lowest = 0, highest = 0;
  int64_t earliest = 0, latest = 0;
};

// A listing in progress. It owns its entries until HTNewsDir_free, which also deletes the
// directory itself.
struct HTNewsDir {
  HTStructured* target;
  HTRequest* request;
  int key;
  std::string name;  // the part of the address after its last ":", "/" or "\"
  // The level of the list now open in the page, -1 when no list is open. WriteEntry moves it, and
  // HTNewsDir_free brings it back to -1.
  int lastLevel = -1;
  std::vector<HTNewsNode*> entries;
  bool keepNames;
  std::vector<std::string> names;  // for the cache
};

namespace {
int lineWidth = 80;

int64_t SystemClock() { return int64_t(time(nullptr)); }
int64_t (*clockNow)() = SystemClock;

void Start(HTStructured* t, int element) { HTStructured_start(t, element, nullptr, nullptr); }
void End(HTStructured* t, int element) { HTStructured_end(t, element); }
void Text(HTStructured* t, const std::string& text) { HTStructured_putString(t, text.c_str()); }

int CaseCompare(const std::string& a, const std::string& b) { return strcasecomp(a.c_str(), b.c_str()); }

// Changes only the letters A to Z, so the order of groups does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Group names: a "." sorts before anything else, so a hierarchy stays together.
bool GroupBefore(const HTNewsNode* a, const HTNewsNode* b) {
  const std::string x = Lower(a->name), y = Lower(b->name);
  size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) i++;
  // Names that differ only in case keep their order of arrival.
  if (i == x.size() && i == y.size()) return a->index < b->index;
  // This test comes before the end tests, so members precede a group named like their hierarchy:
  // "comp.lang" sorts before "comp", and "comp" before "compx". Groups of one hierarchy thus stay
  // adjacent, as FoldGroups needs.
  if (i < x.size() && x[i] == '.') return true;
  if (i < y.size() && y[i] == '.') return false;
  if (i == x.size()) return true;
  if (i == y.size()) return false;
  return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
}

// ---- threads ----

bool IsAncestor(const HTNewsNode* node, const HTNewsNode* of) {
  // The walk starts at the entry itself, so a node counts as its own ancestor. The callers rely on
  // this to refuse a link that would close a loop.
  for (const HTNewsNode* p = of; p; p = p->parent)
    if (p == node) return true;
  return false;
}

// Hangs a child under a parent and widens the parent's ranges by the child's. The caller must have
// ruled out a loop with IsAncestor, or know that the parent is a fresh pattern, since the walks up
// the parents would not end in a loop.
void Link(HTNewsNode* parent, HTNewsNode* child) {
  parent->children++;
  parent->lastChild = child;
  auto widen = [](auto& low, auto& high, auto lowValue, auto highValue) {
    // Zero is unknown on both sides: it never narrows a range, and a known value replaces it. A
    // low of 0 and a child's 5 give 5; a later child's 3 gives 3.
    if (lowValue && (!low || lowValue < low)) low = lowValue;
    if (highValue && (!high || highValue > high)) high = highValue;
  };
  widen(parent->lowest, parent->highest, child->lowest, child->highest);
  widen(parent->earliest, parent->latest, child->earliest, child->latest);
  child->parent = parent;
}

// Strips one "re:" in any case and one space after it, so "Re: Re: x" becomes "Re: x". A subject
// without the prefix comes back unchanged, by which Thread tells that it is no reply.
std::string WithoutRe(const std::string& subject) {
  if (subject.size() >= 3 && !strncasecomp(subject.c_str(), "re:", 3)) {
    size_t from = subject.size() > 3 && subject[3] == ' ' ? 4 : 3;
    return subject.substr(from);
  }
  return subject;
}

// Gives each article at most one parent: first by its references, and only when none of them is in
// the listing, by its subject. References are resolved for all articles before any link is made.
void Thread(HTNewsDir* dir) {
  std::vector<HTNewsNode*>& all = dir->entries;
  for (HTNewsNode* e : all)
    for (const std::string& ref : e->references)
      for (HTNewsNode* other : all)
        if (other != e && !CaseCompare(other->name, ref)) {
          e->found.push_back(other);
          break;
        }
  for (HTNewsNode* e : all) {
    HTNewsNode* parent = nullptr;
    // The latest of the referenced articles is taken as the direct parent. With references dated
    // 100, 300 and 200 the one dated 300 wins.
    for (HTNewsNode* f : e->found)  // named first wins on equal dates
      if (!parent || f->date > parent->date) parent = f;
    if (parent) {
      // References can form a circle, as when two articles name each other. The link that would
      // close it is left out, and that article keeps its place without a parent.
      if (!IsAncestor(e, parent)) Link(parent, e);
      continue;
    }
    std::string base = WithoutRe(e->subject);
    if (base == e->subject) continue;
    HTNewsNode* oldest = nullptr;
    for (HTNewsNode* other : all) {
      if (other == e || CaseCompare(other->subject, base)) continue;
      if (!oldest || (other->date && other->date < oldest->date)) oldest = other;
    }
    if (oldest && !IsAncestor(e, oldest)) Link(oldest, e);
  }
}

// The ancestor of the entry at a depth; none below its own level.
const HTNewsNode* AncestorAt(const HTNewsNode* node, int depth) {
  // The entry may lie higher in the tree than the depth asked for. ThreadBefore then compares null
  // with a real node, and null sorts first.
  if (depth > node->level) return nullptr;
  while (node && node->level > depth) node = node->parent;
  return node;
}

// Orders by date, then by number, then by arrival, oldest first. The index differs between stored
// entries, so two different nodes do not compare equal.
int CompareNodes(const HTNewsNode* a, const HTNewsNode* b) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  int64_t da = a->date ? a->date : a->earliest, db = b->date ? b->date : b->earliest;
  if (da != db) return da < db ? -1 : 1;
  int na = a->number ? a->number : a->lowest, nb = b->number ? b->number : b->lowest;
  if (na != nb) return na < nb ? -1 : 1;
  return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

// Compares two entries by the branches on which they part. The walk goes from the deeper level up
// to the roots, and each depth overwrites the result until both sides share an ancestor; what then
// counts is the comparison just below it. For a parent at level 0 and its child at level 1, depth
// 1 compares null with the child and depth 0 finds the shared node, so the parent comes first.
bool ThreadBefore(const HTNewsNode* a, const HTNewsNode* b) {
  int result = 0;
  for (int depth = std::max(a->level, b->level); depth >= 0; depth--) {
    const HTNewsNode* x = AncestorAt(a, depth);
    const HTNewsNode* y = AncestorAt(b, depth);
    if (x && x == y) return result < 0;
    result = CompareNodes(x, y);
  }
  return result < 0;
}

// Must run after the last link and after entries are hidden, because a hidden ancestor opens no
// list and adds no level. Sorting by thread and writing both read the levels.
void SetLevels(HTNewsDir* dir) {
  for (HTNewsNode* e : dir->entries) {
    e->level = 0;
    for (HTNewsNode* p = e->parent; p; p = p->parent)
      if (p->shown) e->level++;
  }
}

// ---- groups folded into hierarchies ----

// The hierarchy pattern of an entry ("comp.lang.c" under "*" gives "comp.*");
// its entry is added to the listing. Null and no template when none fits.
HTNewsNode* MakeTemplate(HTNewsDir* dir, HTNewsNode* e, std::string& tmpl) {
  // Skips what the name shares with the listing's own pattern, so the fold is one step below it.
  // Under "comp.*" the name "comp.lang.c" agrees for 5 characters, the next dot is at 9, and the
  // pattern becomes "comp.lang.*". The name "comp.test" has no further dot and stays a line of its
  // own.
  size_t i = 0;
  while (i < e->name.size() && i < dir->name.size() && e->name[i] == dir->name[i]) i++;
  size_t dot = e->name.find('.', i);
  tmpl.clear();
  if (dot == std::string::npos) return nullptr;
  std::string candidate = e->name.substr(0, dot) + ".*";
  // A template outside the listing's set has no line of its own.
  HTNewsNode* node = HTNewsDir_addGroupElement(dir, candidate.c_str(), true);
  if (!node) return nullptr;
  tmpl = candidate;
  node->shown = true;
  return node;
}

// Walks the sorted groups with one pattern open at a time, so groups of one hierarchy must be
// adjacent. A pattern with a single group shows that group below it; from the second group on, all
// its groups are hidden and only the pattern with its count remains.
void FoldGroups(HTNewsDir* dir) {
  // MakeTemplate appends to the directory's entries, which would invalidate an iterator over them;
  // the copy also keeps new patterns from being folded themselves.
  std::vector<HTNewsNode*> sorted = dir->entries;  // templates are added while walking
  std::string tmpl;
  HTNewsNode* tmplEntry = nullptr;
  for (HTNewsNode* e : sorted) {
    if (tmpl.empty() || !HTStrCaseMatch(tmpl.c_str(), e->name.c_str())) {
      tmplEntry = MakeTemplate(dir, e, tmpl);
      // The pattern text is empty here as well, so the next group tries to make its own.
      if (!tmplEntry) continue;
    } else if (tmplEntry->lastChild) {
      // For the second group this hides the first, which was left visible while it was alone. For
      // later groups the previous one is already hidden.
      tmplEntry->lastChild->shown = false;
      e->shown = false;
    }
    Link(tmplEntry, e);
  }
}

// ---- writing ----

void WriteEntry(HTNewsDir* dir, HTNewsNode* e) {
  if (!e->shown) return;
  HTStructured* t = dir->target;
  for (; dir->lastLevel < e->level; dir->lastLevel++) Start(t, HTML_UL);
  for (; dir->lastLevel > e->level; dir->lastLevel--) End(t, HTML_UL);
  Start(t, HTML_LI);
  if (!e->name.empty() && !e->subject.empty()) {
    // The escaped copy belongs to the caller and is freed once the anchor has been started.
    char* href = HTEscape(e->name.c_str(), HT_ESCAPE_PLUS);
    HTStartAnchor(t, nullptr, href ? href : "");
    free(href);
    Text(t, e->subject);
    End(t, HTML_A);
  } else if (!e->subject.empty()) {
    Text(t, e->subject);
  }
  if (e->hasAuthor) Text(t, " by " + e->author);
  if (e->name.find('*') != std::string::npos) Text(t, " (" + std::to_string(e->children) + " groups)");
  Text(t, "\n");
}

HTNewsNode* NewNode(HTNewsDir* dir) {
  HTNewsNode* node = new (std::nothrow) HTNewsNode();
  if (node) node->index = int(dir->entries.size());
  return node;
}

// Takes over the node. With HT_NDK_NONE the node is gone on return, so callers must not use it
// afterwards.
void Add(HTNewsDir* dir, HTNewsNode* node) {
  if (dir->key == HT_NDK_NONE) {
    WriteEntry(dir, node);
    delete node;
  } else {
    dir->entries.push_back(node);
  }
}

// The text between the first pair of brackets of either kind, cut out of `rest`.
bool CutBracketed(std::string& rest, std::string& inside) {
  // Angle brackets are tried first, wherever a parenthesis stands. A missing closing bracket takes
  // the text up to the end, and everything from the opening bracket on is removed from the rest.
  for (auto [open, close] : {std::pair<char, char>{'<', '>'}, std::pair<char, char>{'(', ')'}}) {
    size_t a = rest.find(open);
    if (a == std::string::npos) continue;
    size_t b = rest.find(close, a + 1);
    if (b == std::string::npos) b = rest.size();
    inside = rest.substr(a + 1, b - a - 1);
    rest.erase(a);
    return true;
  }
  return false;
}

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && HT_isSpace(static_cast<unsigned char>(text[a]))) a++;
  while (b > a && HT_isSpace(static_cast<unsigned char>(text[b - 1]))) b--;
  return text.substr(a, b - a);
}

// Picks the name out of the two usual forms of the field. "Full Name <user@host>" leaves "Full
// Name" outside the brackets; in "user@host (Full Name)" the rest holds an "@", so the bracketed
// part is used. A bare address is kept as it is.
std::string Author(const std::string& field) {
  std::string rest = field, inside;
  bool cut = CutBracketed(rest, inside);
  if (cut && rest.find('@') != std::string::npos) return Trim(inside);
  return Trim(rest);
}

// Identifiers and references both pass through here, so that Thread can compare them without
// regard to their angle brackets.
std::string Unbracketed(std::string id) {
  id = Trim(id);
  if (!id.empty() && id[0] == '<') id.erase(0, 1);
  if (!id.empty() && id.back() == '>') id.pop_back();
  return id;
}

// Only the first word of the line is the group name; the rest is ignored, and a line starting with
// a space adds nothing.
void ParseList(HTNewsDir* dir, const std::string& line) {
  size_t end = 0;
  while (end < line.size() && !HT_isSpace(static_cast<unsigned char>(line[end]))) end++;
  if (end) HTNewsDir_addGroupElement(dir, line.substr(0, end).c_str(), false);
}

// A date written as a number of seconds counts from `now`, the listing's start.
void ParseGroup(HTNewsDir* dir, const std::string& line, int64_t now) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  // A short line gets empty fields up to six, so the fixed indexes below stay in range. The fields
  // are number, subject, author, date, identifier and references.
  fields.resize(std::max<size_t>(fields.size(), 6));
  int number = atoi(fields[0].c_str());
  std::string subject = Trim(fields[1]);
  std::string author = Author(fields[2]);
  int64_t date = fields[3].empty() ? 0 : HTParseTimeAt(fields[3].c_str(), now);
  // A negative result counts as an unknown date, for which the listing uses 0.
  if (date < 0) date = 0;
  std::string name = Unbracketed(fields[4]);
  std::vector<std::string> references;
  // A sixth field that starts with a digit is not read as a list of references.
  if (!fields[5].empty() && !HT_isDigit(static_cast<unsigned char>(fields[5][0]))) {
    std::string refs = fields[5];
    size_t from = 0;
    while (from < refs.size()) {
      while (from < refs.size() && HT_isSpace(static_cast<unsigned char>(refs[from]))) from++;
      size_t to = from;
      while (to < refs.size() && !HT_isSpace(static_cast<unsigned char>(refs[to]))) to++;
      if (to > from) references.push_back(Unbracketed(refs.substr(from, to - from)));
      from = to;
    }
  }
  if (name.empty()) return;  // an article without identifier cannot be linked
  HTNewsDir_addElement(dir, number, subject.c_str(), fields[2].empty() ? nullptr : author.c_str(), date, name.c_str(),
                       references);
}

// ---- the list stream ----

struct NEWSLIST {
  HTStream base;
  HTRequest* request;
  HTNewsDir* dir;
  bool group;  // overview lines, else a group list
  std::string line;
  bool overlong;  // the rest of a cut line is skipped
  // Read once: a listing read across a clock tick keeps one instant for all
  // its relative dates, so their order does not depend on where it ticked.
  int64_t now;
};

// Handles one complete line and empties the buffer for the next. Without a directory the line is
// dropped, so a failed HTNewsDir_new does not stop the transfer.
void ParseLine(NEWSLIST* me) {
  if (!me->line.empty() && me->line.back() == '\r') me->line.pop_back();
  if (!me->line.empty() && me->dir) {
    if (me->group)
      ParseGroup(me->dir, me->line, me->now);
    else
      ParseList(me->dir, me->line);
  }
  me->line.clear();
}

// Blocks may end anywhere in a line, so an unfinished line waits in the buffer for the next write.
int NewsList_write(HTStream* stream, const char* bytes, int length) {
  NEWSLIST* me = reinterpret_cast<NEWSLIST*>(stream);
  for (int i = 0; i < length; i++) {
    char c = bytes[i];
    if (c == '\n') {
      if (me->overlong)
        me->overlong = false;
      else
        ParseLine(me);
      continue;
    }
    if (me->overlong) continue;
    me->line += c;
    // The part read so far is still parsed as a line; the rest is skipped up to the newline, which
    // bounds the buffer at NEWS_LINE_MAX characters.
    if (me->line.size() >= NEWS_LINE_MAX) {
      ParseLine(me);
      me->overlong = true;
    }
  }
  return HT_OK;
}

int NewsList_flush(HTStream*, int) { return HT_OK; }

int NewsList_close(HTStream* stream, int flags) {
  NEWSLIST* me = reinterpret_cast<NEWSLIST*>(stream);
  // Ends a last line that came without a newline; if the buffer is empty this adds nothing. On any
  // other close the partial line is dropped, as it may be cut in the middle of a name.
  if (flags & HT_CLOSE_NORMAL) NewsList_write(stream, "\n", 1);
  // The page is finished even after a cut transfer.
  HTNewsDir_free(me->dir);
  delete me;
  return HT_OK;
}

const HTStreamClass NewsListClass = {"NewsList", NewsList_write, NewsList_flush, NewsList_close};

HTStream* NewsList_new(HTRequest* request, bool group) {
  NEWSLIST* me = new (std::nothrow) NEWSLIST();
  if (!me) return &HTErrorStream;
  me->base.isa = &NewsListClass;
  me->request = request;
  me->group = group;
  me->now = clockNow();
  std::string title = GetNewsGroupTitle(HTRequest_physicalAddress(request));
  me->dir = HTNewsDir_new(request, title.c_str(), group ? HT_NDK_THREAD : HT_NDK_GROUP, !group);
  return &me->base;
}

// ---- the cache ----

// The news server of an address: name and port.
bool NewsServer(HTRequest* request, const char* address, std::string& host, int& port) {
  if (!address) return false;
  std::string server;
  if (!strncasecomp(address, "news:", 5)) {
    const char* news = HTUserProfile_news(HTRequest_userProfile(request));
    if (!news) return false;
    server = news;
  } else if (!strncasecomp(address, "nntp:", 5)) {
    char* h = HTParse(address, "", PARSE_HOST);
    server = h ? h : "";
    free(h);
  } else {
    return false;
  }
  port = NEWS_PORT;
  size_t colon = server.find(':');
  if (colon != std::string::npos) {
    int p = atoi(server.c_str() + colon + 1);
    if (p > 0 && p <= 65535) port = p;
    server.erase(colon);
  }
  host = server;
  return !host.empty();
}

// Each server's tree holds a single record, stored under this realm and the path "/", so the
// cached list is per server and not per pattern.
constexpr const char* kCacheRealm = "/";
}  // namespace

std::string GetNewsGroupTitle(const char* address) {
  std::string text = address ? address : "";
  std::string title = text.find('*') != std::string::npos ? "Newsgroups: " : "Newsgroup: ";
  if (!strncasecomp(text.c_str(), "news:", 5)) return title + text.substr(5);
  char* path = HTParse(text.c_str(), "", PARSE_PATH);
  title += path ? path : "";
  free(path);
  return title;
}

// Writes the page's head and heading at once, before any entry is known. The caller must end the
// listing with HTNewsDir_free, which writes the closing tags and closes the target.
HTNewsDir* HTNewsDir_new(HTRequest* request, const char* title, int key, bool keepNames) {
  if (!request) return nullptr;
  HTNewsDir* dir = new (std::nothrow) HTNewsDir();
  if (!dir) return nullptr;
  dir->request = request;
  dir->key = key;
  dir->keepNames = keepNames;
  const char* physical = HTRequest_physicalAddress(request);
  if (!physical) physical = HTRequest_nominalAddress(request);
  std::string address = physical ? physical : "";
  size_t cut = address.find_last_of(":/\\");
  dir->name = cut == std::string::npos ? address : address.substr(cut + 1);
  HTResponse_setFormat(HTRequest_response(request), HTAtom_for("text/html"));
  dir->target = HTMLGenerator(request, nullptr, HTAtom_for("text/html"), HTRequest_inputFormat(request),
                              HTRequest_inputStream(request));
  HTStructured* t = dir->target;
  const char* heading = title ? title : "News Listing";
  Start(t, HTML_HTML);
  Start(t, HTML_HEAD);
  HTMLPutBase(t, address.c_str());
  Start(t, HTML_TITLE);
  Text(t, heading);
  End(t, HTML_TITLE);
  End(t, HTML_HEAD);
  Start(t, HTML_BODY);
  Start(t, HTML_H1);
  Text(t, heading);
  End(t, HTML_H1);
  return dir;
}

HTNewsNode* HTNewsDir_addElement(HTNewsDir* dir, int number, const char* subject, const char* author, int64_t date,
                                 const char* name, const std::vector<std::string>& references) {
  if (!dir || !name) return nullptr;
  HTNewsNode* node = NewNode(dir);
  if (!node) return nullptr;
  // A single article is its own range at first; Link widens it when replies are attached.
  node->number = node->lowest = node->highest = number;
  node->name = name;
  node->subject = subject ? Trim(subject) : "";
  if (author) {
    node->author = author;
    node->hasAuthor = true;
  }
  node->date = node->earliest = node->latest = date;
  node->references = references;
  Add(dir, node);
  // Add has already deleted the node under HT_NDK_NONE, so no pointer to it may leave here.
  return dir->key == HT_NDK_NONE ? nullptr : node;
}

bool HTNewsDir_belongsToSet(HTNewsDir* dir, const char* group) {
  if (!dir || !group) return false;
  // An address that names no group lists them all.
  if (dir->name.empty()) return true;
  size_t star = dir->name.rfind('*');
  if (star == std::string::npos) return !strcasecomp(dir->name.c_str(), group);
  // Only the text before the last star is compared, without regard to case: "comp.*" needs the 5
  // characters "comp.", and "*" needs none and accepts every group.
  return !strncasecomp(group, dir->name.c_str(), int(star));
}

HTNewsNode* HTNewsDir_addGroupElement(HTNewsDir* dir, const char* group, bool isTemplate) {
  if (!dir || !group) return nullptr;
  HTNewsNode* node = nullptr;
  if (HTNewsDir_belongsToSet(dir, group) && (node = NewNode(dir))) {
    node->name = node->subject = group;
    node->isTemplate = isTemplate;
  }
  // Names outside the set are kept too, so the cached list can serve a different pattern later.
  // Patterns are left out, since FoldGroups makes them anew for each listing.
  if (dir->keepNames && !isTemplate) dir->names.push_back(group);
  if (node) Add(dir, node);
  return dir->key == HT_NDK_NONE ? nullptr : node;
}

// Sorts, writes and frees the listing; the pointer is invalid afterwards. The stable sorts keep
// entries that compare equal in their order of arrival.
int HTNewsDir_free(HTNewsDir* dir) {
  if (!dir) return 0;
  std::vector<HTNewsNode*>& all = dir->entries;
  switch (dir->key) {
    case HT_NDK_NONE: break;
    case HT_NDK_INDEX:
      std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->number < b->number; });
      break;
    case HT_NDK_DATE:
      std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->date > b->date; });
      break;
    case HT_NDK_SUBJECT:
      std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return CaseCompare(a->subject, b->subject) < 0; });
      break;
    case HT_NDK_FROM:
      std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return CaseCompare(a->author, b->author) < 0; });
      break;
    case HT_NDK_GROUP:
      // The first sort brings each hierarchy together for folding. Folding appends its patterns at
      // the end, and the second sort moves them in front of their groups, as "*" sorts before
      // letters and digits.
      std::stable_sort(all.begin(), all.end(), GroupBefore);
      FoldGroups(dir);
      SetLevels(dir);
      std::stable_sort(all.begin(), all.end(), GroupBefore);
      break;
    case HT_NDK_THREAD:
      Thread(dir);
      SetLevels(dir);
      std::stable_sort(all.begin(), all.end(), ThreadBefore);
      break;
    default: break;  // other orders keep the order of arrival
  }
  for (HTNewsNode* e : all) {
    WriteEntry(dir, e);
    // A parent may be deleted before its children are written. That works because WriteEntry reads
    // the stored level and does not follow the parent pointer.
    delete e;
  }
  all.clear();
  // The names are copied into the cache here, before the directory that holds them is deleted.
  if (dir->keepNames) HTNewsCache_after(dir->request, nullptr, &dir->names, HT_LOADED);
  HTStructured* t = dir->target;
  for (; dir->lastLevel > -1; dir->lastLevel--) End(t, HTML_UL);
  Start(t, HTML_HR);
  End(t, HTML_BODY);
  End(t, HTML_HTML);
  HTStructured_close(t, HT_CLOSE_NORMAL);
  delete dir;
  return 1;
}

// Null restores the system clock. A list stream reads the clock when it is made, so a change does
// not affect a listing already running.
void HTNewsDir_setClock(int64_t (*clock)()) { clockNow = clock ? clock : SystemClock; }

int HTNewsDir_setWidth(int width) {
  lineWidth = width > 0 ? width : 80;
  return 1;
}

// The conversion arguments go unused, because HTNewsDir_new takes the output format and stream
// from the request.
HTStream* HTNewsList(HTRequest* request, void*, HTAtom*, HTAtom*, HTStream*) { return NewsList_new(request, false); }
HTStream* HTNewsGroup(HTRequest* request, void*, HTAtom*, HTAtom*, HTStream*) { return NewsList_new(request, true); }

void HTNewsDir_addConverters(HTList* conversions) {
  HTConversion_add(conversions, "text/x-nntp-list", "*/*", HTNewsList, 1.0, 0, 0);
  HTConversion_add(conversions, "text/x-nntp-over", "*/*", HTNewsGroup, 1.0, 0, 0);
}

HTNewsCache* HTNewsCache_find(HTRequest* request, const char* address) {
  std::string host;
  int port;
  if (!NewsServer(request, address, host, port)) return nullptr;
  HTUTree* tree = HTUTree_find(HT_NEWS_TREE, host.c_str(), port);
  return tree ? static_cast<HTNewsCache*>(HTUTree_findNode(tree, kCacheRealm, "/")) : nullptr;
}

// Builds the whole page from the cached names and returns HT_LOADED, or returns 0 when there is
// nothing cached and the list has to be fetched.
int HTNewsCache_before(HTRequest* request) {
  const char* address = HTRequest_nominalAddress(request);
  HTNewsCache* cache = HTNewsCache_find(request, address);
  if (!cache) return 0;
  std::string title = GetNewsGroupTitle(address);
  // The directory keeps no names, so HTNewsDir_free does not write the list back into the cache it
  // came from.
  HTNewsDir* dir = HTNewsDir_new(request, title.c_str(), HT_NDK_GROUP, false);
  if (!dir) return 0;
  for (const std::string& name : cache->names) HTNewsDir_addGroupElement(dir, name.c_str(), false);
  HTNewsDir_free(dir);
  return HT_LOADED;
}

int HTNewsCache_after(HTRequest* request, HTResponse*, std::vector<std::string>* names, int) {
  HTNewsCache_update(request, HTRequest_nominalAddress(request), names);
  return HT_OK;
}

int HTNewsCache_update(HTRequest* request, const char* address, std::vector<std::string>* names) {
  std::string host;
  int port;
  if (!names || !NewsServer(request, address, host, port)) return 0;
  HTUTree* tree = HTUTree_new(HT_NEWS_TREE, host.c_str(), port, HTNewsCache_delete);
  if (!tree) return 0;
  if (HTNewsCache* cache = static_cast<HTNewsCache*>(HTUTree_findNode(tree, kCacheRealm, "/"))) {
    // A new list replaces the old one and is not merged with it, so groups missing from the new
    // list disappear.
    cache->names = *names;
    return 1;
  }
  HTNewsCache* cache = new (std::nothrow) HTNewsCache();
  if (!cache) return 0;
  cache->address = address ? address : "";
  cache->names = *names;
  // If the tree does not take the record, it is still owned here and must be deleted.
  if (!HTUTree_addNode(tree, kCacheRealm, "/", cache)) {
    delete cache;
    return 0;
  }
  return 1;
}

// Handed to HTUTree_new as the function that deletes records, so whatever is added to a news tree
// must be an HTNewsCache.
int HTNewsCache_delete(void* record) {
  delete static_cast<HTNewsCache*>(record);
  return 1;
}
