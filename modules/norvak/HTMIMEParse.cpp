/*
 * Keeps handlers for header names in hash buckets, with a separate list for templates, and calls
 * the one that fits a header. New elements go to the front, so the latest registration for a name
 * is found first, and deleting it brings the earlier one back. Dispatch tries the names in one
 * bucket before it turns to the templates.
 */
#include "HTMIMEParse.h"

#include <cstdlib>
#include <cstring>

#include "HTRequest.h"
#include "HTString.h"

struct HTMIMEParseEl {
  HTMIMEParseEl* next;
  char* name;
  HTParserCallback* handler;
  int caseSensitive;
};

namespace {
HTMIMEParseEl* buckets[HT_MIME_PARSER_BUCKETS];
HTMIMEParseEl* wildcards = nullptr;

bool Matches(const HTMIMEParseEl* el, const char* name) {
  return el->caseSensitive ? strcmp(el->name, name) == 0 : strcasecomp(el->name, name) == 0;
}

void FreeList(HTMIMEParseEl*& head) {
  while (head) {
    HTMIMEParseEl* next = head->next;
    HTMIMEParseEl_delete(head);
    head = next;
  }
}

// Removes the first element of the list that matches; true when one went.
bool Unlink(HTMIMEParseEl** link, const char* name) {
  // `link` points at the pointer that leads to the current element, so removing the head needs no
  // case of its own.
  for (; *link; link = &(*link)->next) {
    if (Matches(*link, name)) {
      HTMIMEParseEl* gone = *link;
      *link = gone->next;
      HTMIMEParseEl_delete(gone);
      return true;
    }
  }
  return false;
}
}  // namespace

// Lowering each letter puts all spellings of a name in one bucket, without which Matches would
// never see them. "Age" and "age" both give 97, then (97 * 3 + 103) % 101 = 91, then (91 * 3 +
// 101) % 101 = 71.
int HTMIMEParser_hash(const char* name) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; p++)
    h = (h * 3 + HT_lower(*p)) % HT_MIME_PARSER_BUCKETS;
  return int(h);
}

HTMIMEParseEl* HTMIMEParseEl_new(const char* name, int caseSensitive, HTParserCallback* handler) {
  if (!name) return nullptr;
  HTMIMEParseEl* el = static_cast<HTMIMEParseEl*>(calloc(1, sizeof(HTMIMEParseEl)));
  if (!el) return nullptr;
  if (!(el->name = strdup(name))) {
    free(el);
    return nullptr;
  }
  el->handler = handler;
  el->caseSensitive = caseSensitive;
  return el;
}

void HTMIMEParseEl_delete(HTMIMEParseEl* el) {
  if (!el) return;
  free(el->name);
  free(el);
}

HTMIMEParseEl* HTMIMEParser_add(const char* name, int caseSensitive, HTParserCallback* handler) {
  HTMIMEParseEl* el = HTMIMEParseEl_new(name, caseSensitive, handler);
  if (!el) return nullptr;
  HTMIMEParseEl*& head = buckets[HTMIMEParser_hash(name)];
  el->next = head;
  head = el;
  return el;
}

HTMIMEParseEl* HTMIMEParser_addRegex(const char* tmpl, int caseSensitive, HTParserCallback* handler) {
  HTMIMEParseEl* el = HTMIMEParseEl_new(tmpl, caseSensitive, handler);
  if (!el) return nullptr;
  el->next = wildcards;
  wildcards = el;
  return el;
}

void HTMIMEParser_delete(const char* name) {
  if (!name) return;
  // Templates are tried only when the bucket had no match, and there the name is compared with the
  // template's own text, not matched as a pattern.
  if (!Unlink(&buckets[HTMIMEParser_hash(name)], name)) Unlink(&wildcards, name);
}

void HTMIMEParser_deleteAll() {
  for (HTMIMEParseEl*& head : buckets) FreeList(head);
  FreeList(wildcards);
}

int HTMIMEParser_dispatch(HTRequest* request, char* name, char* value, int* found) {
  int dummy;
  if (!found) found = &dummy;
  *found = 0;
  if (!name) return 0;
  HTResponse* response = HTRequest_response(request);
  for (HTMIMEParseEl* el = buckets[HTMIMEParser_hash(name)]; el; el = el->next) {
    if (Matches(el, name)) {
      *found = 1;
      // A null handler still counts as found, so no template gets the header.
      return el->handler ? el->handler(request, response, name, value) : 0;
    }
  }
  for (HTMIMEParseEl* el = wildcards; el; el = el->next) {
    if (el->caseSensitive ? HTStrMatch(el->name, name) : HTStrCaseMatch(el->name, name)) {
      *found = 1;
      return el->handler ? el->handler(request, response, name, value) : 0;
    }
  }
  return 0;
}
