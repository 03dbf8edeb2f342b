// The player's shared services: characters exported and imported by name,
// targets resolved to timelines, and fetches of documents, movies and
// variables, levels included.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "Player.h"
#include "Timeline.h"

namespace {
// These are compared with the start of the command, ignoring case, so "exec" also refuses a longer
// word such as "Execute".
const char* const RefusedCommands[] = {"quit", "fullscreen", "allowscale", "showmenu", "exec", "trapallkeys"};

bool StartsWithNoCase(const char* text, const char* prefix) { return !strncasecmp(text, prefix, std::strlen(prefix)); }

// The scheme of an address ("http"), or empty for a relative one or a path.
std::string Scheme(const char* address) {
  // The symbols count only after a first letter. The test of *p comes before strchr, which would
  // otherwise find the terminating zero and let the scan run past the end.
  const char* p = address;
  while (std::isalpha(static_cast<unsigned char>(*p)) || (p > address && *p && std::strchr("+-.", *p))) p++;
  if (*p != ':' || p - address < 2) return "";  // "C:" style drive letters are paths
  std::string s(address, size_t(p - address));
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// scheme://authority of an absolute address, in lower case.
std::string Origin(const char* address) {
  // The authority ends at the first slash, question mark or hash, so a port stays part of it.
  // Without "//" the result is just scheme and colon, as in "mailto:"; a relative address gives an
  // empty string.
  std::string scheme = Scheme(address);
  if (scheme.empty()) return "";
  const char* rest = address + scheme.size() + 1;
  if (std::strncmp(rest, "//", 2)) return scheme + ":";
  rest += 2;
  size_t n = std::strcspn(rest, "/?#");
  std::string authority(rest, n);
  for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme + "://" + authority;
}
// Form-data escaping: letters, digits and "-_.*" stay, a space becomes '+',
// every other byte %XX.
void FormEscape(std::string& out, const char* text, long n) {
  static const char hex[] = "0123456789ABCDEF";
  for (long i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || std::strchr("-_.*", c)) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}
}  // namespace

int FLSH::RegisterActor(ATOM name, ATOM source, ACTR* character) {
  // A level is owned by the player's level list, never by the exports.
  if (!character || character->IsLevel()) return 0;
  // A character gets one record at most: exporting it again renames that record, and FindActor no
  // longer finds it under the old name.
  ACTR_EXPR* record = nullptr;
  for (ACTR_EXPR* e = exports.FirstItem(); e; e = exports.NextItem())
    if (e->character == character) record = e;
  if (!record) {
    ACTR_EXPR fresh{name, source, character};
    record = exports.AppendItem(&fresh);
    if (!record) return 0;
  }
  record->name = name;
  record->source = source;
  // Exported characters belong to the player from now on.
  character->SetGlobal(1);
  if (!source) return 1;
  // Import records stay after they are served, so a later export with the same name and source
  // reaches the timeline too.
  for (ACTR_IMPR* i = imports.FirstItem(); i; i = imports.NextItem())
    if (i->name == name && i->source == source && i->timeline) i->timeline->RegisterActor(character, i->identifier);
  return 1;
}

// A null source matches an export from any source. With several matches the first in list order
// wins.
ACTR* FLSH::FindActor(ATOM name, ATOM source, ACTR_KIND kind) {
  for (ACTR_EXPR* e = exports.FirstItem(); e; e = exports.NextItem())
    if (e->name == name && (!source || e->source == source) && e->character &&
        (kind == ACTR_ANY || e->character->kind == kind))
      return e->character;
  return nullptr;
}

int FLSH::DemandActor(ATOM name, ATOM source, TALE* timeline, unsigned identifier) {
  // A repeated demand succeeds without a second record, which would make RegisterActor hand the
  // character to the timeline twice.
  for (ACTR_IMPR* i = imports.FirstItem(); i; i = imports.NextItem())
    if (i->name == name && i->source == source && i->timeline == timeline && i->identifier == identifier) return 1;
  ACTR_IMPR fresh{name, source, timeline, identifier};
  return imports.AppendItem(&fresh) != nullptr;
}

ATOM FLSH::FindActorLabel(ACTR* character) {
  for (ACTR_EXPR* e = exports.FirstItem(); e; e = exports.NextItem())
    if (e->character == character) return e->name;
  return nullptr;
}

// RegisterActor calls through the timeline pointer of matching imports, so these records must be
// gone before the timeline is.
void FLSH::ForgetImports(TALE* timeline) {
  for (LIST<ACTR_IMPR>::NODE* n = imports.first; n;) {
    LIST<ACTR_IMPR>::NODE* next = n->next;
    if (n->item.timeline == timeline) imports.RemoveNode(n);
    n = next;
  }
}

// The search widens in steps: the display list of the starting timeline, those of its parents
// outwards, the root list, the reserved names, and last a script variable that holds a timeline.
// The nearest match wins.
TALE* FLSH::FindStory(TALE* from, const char* target) {
  if (!target || !*target) return nullptr;
  int steps = 0;
  for (TALE* t = from; t && steps < MaxNesting; t = t->parent, steps++)
    if (TALE* found = FindStory(t->list, target)) return found;
  if (TALE* found = FindStory(root, target)) return found;
  if (!from) return nullptr;
  if (!strcasecmp(target, "_root")) {
    TALE* top = from;
    while (top->parent) top = top->parent;
    return top;
  }
  if (!strcasecmp(target, "_parent")) return from->parent;
  // Looked up only: a target the script made is not kept as a name.
  if (SVRB* m = script.FindVariable(script.MakeText(target), from, 0))
    if (TALE* t = EVLT::TimelineOf(EVLT::ObjectOf(m->kind, m->payload))) return t;
  return nullptr;
}

int FLSH::MayFetch(const char* address, unsigned kind) {
  if (!(playerFlags & PlayerMayFetch)) return 0;
  if (kind == FETCH_DOCUMENT) return 1;  // the page decides, "javascript:" included
  std::string scheme = Scheme(address);
  if (scheme.empty()) return 1;  // relative to the movie
  const char* movie = mainTimeline && mainTimeline->address ? mainTimeline->address->LayItem().data : "";
  std::string movieScheme = Scheme(movie);
  // A movie with no known address or a plain path counts as a file. It may fetch "file" addresses
  // but no other absolute ones.
  bool fileMovie = movieScheme.empty() || movieScheme == "file";
  if (scheme == "file") return fileMovie;
  // Scheme, host and port must all match as lower-case text, so a movie that came over http cannot
  // load one from the same host over https.
  return !fileMovie && Origin(address) == Origin(movie);
}

int FLSH::IsOwnOrigin(const char* address) {
  std::string scheme = Scheme(address);
  if (scheme.empty()) return 1;
  const char* movie = mainTimeline && mainTimeline->address ? mainTimeline->address->LayItem().data : "";
  // When the movie's own address has no scheme there is no origin to compare, and every absolute
  // address counts as foreign.
  std::string own = Origin(movie);
  return !own.empty() && Origin(address) == own;
}

int FLSH::FetchDocument(const char* address, unsigned kind, const char* target, TALE* from, unsigned method,
                        SOBJ* variables) {
  if (!address || !*address || !host) return 0;
  // These commands do not go through MayFetch; RefusedCommands decides, after any white space
  // behind the colon is skipped.
  if (StartsWithNoCase(address, "fscommand:")) {
    const char* command = address + std::strlen("fscommand:");
    while (std::isspace(static_cast<unsigned char>(*command))) command++;
    for (const char* refused : RefusedCommands)
      if (StartsWithNoCase(command, refused)) return 0;
  } else if (!MayFetch(address, kind)) {
    return 0;
  }
  // The host gets the target as written, unless a movie or variable fetch finds its timeline: then
  // that timeline's path replaces it.
  std::string passed = target ? target : "";
  if (kind == FETCH_MOVIE || kind == FETCH_VARIABLES) {
    TALE* found = FindStory(from, target);
    TEXT<char> path;
    if (found && found->LayName(path, 1)) passed.assign(path.data, size_t(path.count));
    if (kind == FETCH_MOVIE) {
      // An empty target names no level: nothing is loaded.
      if (!found && passed.empty()) return 0;
      ATOM atom = Atomize(address);
      if (found) {
        if (found->address == atom) return 0;  // that movie is there already
        found->Disable();
      } else if (!std::strchr(passed.c_str() + 1, '/')) {
        // A name with a slash after its first character never gets here, so no level is made for a
        // longer path. Dropping the leading slash makes "/_level3" and "_level3" name the same
        // level.
        if (passed[0] == '/') passed.erase(0, 1);
        long level;
        // "_level5" goes to level 5; any other name takes the next number from nextLevel.
        if (StartsWithNoCase(passed.c_str(), "_level"))
          level = std::strtol(passed.c_str() + 6, nullptr, 10);
        else
          level = long(nextLevel++);
        ATOM name = Atomize(passed.c_str());
        if (root.PlaceObject(&levelCharacter, int(level), name, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0))
          found = FindStory(root, passed.c_str());
      }
      // Recorded before the host is asked, so a repeated request for the same movie stops at the
      // comparison above.
      if (found) found->address = atom;
    }
  }
  std::string query;
  // The script's variables go to the movie's own origin only.
  if (variables && from && IsOwnOrigin(address)) {
    for (LIST<SVRB>::NODE* n = variables->members.first; n; n = n->next) {
      if (!n->item.name) continue;
      ATOM value = script.Stringize(n->item.kind, n->item.payload);
      if (!value) continue;
      // Pairs are joined as in "a=1&b=x+y". Variables without a name or a text value are left out,
      // so the separator depends on what was written, not on the position in the list.
      if (!query.empty()) query += '&';
      FormEscape(query, n->item.name->LayItem().data, n->item.name->LayItem().count);
      query += '=';
      FormEscape(query, value->LayItem().data, value->LayItem().count);
    }
  }
  if (!query.empty()) {
    std::string full = std::string(address) + "?" + query;
    return host->FetchDocument(full.c_str(), kind, playerFlags, passed.c_str(), method);
  }
  return host->FetchDocument(address, kind, playerFlags, passed.c_str(), method);
}
