/*
 * Keeps trees of realms and address templates in a hash table that is created on first use.
 * Creating, finding and deleting a tree all go through Lookup, which also drops an expired tree
 * when it meets one. A node is a realm holding a context, optionally linked with one template, so
 * it can be reached by realm name or by address. Contexts are handed to the tree's gc function
 * when their realm goes. The table, the count and the clock are plain globals without locking.
 */
#include "HTUTree.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "HTList.h"
#include "HTString.h"

// A realm and its template point at each other; deleting one singly must clear the other's
// pointer, or it would be left pointing at freed memory.
struct HTURealm {
  char* name;
  void* context;
  HTUTemplate* tmpl;
};

struct HTUTemplate {
  char* tmpl;
  HTURealm* realm;
};

struct HTUTree {
  char* name;
  char* host;
  int port;
  HTList* templates;
  HTList* realms;
  // Set once when the tree is made and not renewed by lookups, so a busy tree expires too.
  int64_t created;
  HTUTree_gc* gc;
};

namespace {
HTList** InfoTable = nullptr;
int treeCount = 0;
int64_t (*testClock)() = nullptr;

int64_t Now() { return testClock ? testClock() : int64_t(time(nullptr)); }

// Takes the host alone, so trees for different ports or names on one host share a list. For "ab":
// 97, then (97 * 3 + 98) % 101 = 86. Reducing at each step keeps the sum small.
int Hash(const char* host) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p; p++)
    h = (h * 3 + *p) % HT_UTREE_HASH_SIZE;
  return int(h);
}

// Does not unlink the tree: the caller must have taken it off its list first. The count drops
// here, so a tree has to be counted before it can be passed in.
void FreeTree(HTUTree* tree) {
  treeCount--;
  while (HTUTemplate* t = static_cast<HTUTemplate*>(HTList_removeFirstObject(tree->templates))) {
    free(t->tmpl);
    free(t);
  }
  while (HTURealm* r = static_cast<HTURealm*>(HTList_removeFirstObject(tree->realms))) {
    if (tree->gc && r->context) tree->gc(r->context);
    free(r->name);
    free(r);
  }
  HTList_delete(tree->templates);
  HTList_delete(tree->realms);
  free(tree->name);
  free(tree->host);
  free(tree);
}

// The tree and its list; an expired tree is deleted and not found.
HTUTree* Lookup(const char* name, const char* host, int port, HTList** listOut) {
  if (!name || !host) return nullptr;
  if (!InfoTable && !(InfoTable = static_cast<HTList**>(calloc(HT_UTREE_HASH_SIZE, sizeof(HTList*))))) return nullptr;
  HTList*& list = InfoTable[Hash(host)];
  if (!list && !(list = HTList_new())) return nullptr;
  // Handed out before the search, so that HTUTree_new can insert into the right list when no tree
  // is found.
  if (listOut) *listOut = list;
  HTList* cur = list;
  while (HTUTree* tree = static_cast<HTUTree*>(HTList_nextObject(cur))) {
    if (strcmp(tree->name, name) || strcmp(tree->host, host) || tree->port != port) continue;
    // A tree aged exactly HT_UTREE_TIMEOUT seconds is still found. Removing it inside the loop is
    // possible because the function returns without using the cursor again.
    if (Now() - tree->created > HT_UTREE_TIMEOUT) {
      HTList_removeObject(list, tree);
      FreeTree(tree);
      return nullptr;
    }
    return tree;
  }
  return nullptr;
}
}  // namespace

void HTUTree_setClock(int64_t (*clock)()) { testClock = clock; }

HTUTree* HTUTree_new(const char* name, const char* host, int port, HTUTree_gc* gc) {
  HTList* list = nullptr;
  // An existing tree comes back as it is, and the gc passed in this call is then ignored.
  if (HTUTree* tree = Lookup(name, host, port, &list)) return tree;
  if (!list) return nullptr;
  HTUTree* tree = static_cast<HTUTree*>(calloc(1, sizeof(HTUTree)));
  if (!tree) return nullptr;
  // Counted before the copies are made, since FreeTree takes one off again if any of them fails.
  treeCount++;
  tree->name = strdup(name);
  tree->host = strdup(host);
  tree->templates = HTList_new();
  tree->realms = HTList_new();
  if (!tree->name || !tree->host || !tree->templates || !tree->realms) {
    FreeTree(tree);
    return nullptr;
  }
  tree->port = port;
  tree->created = Now();
  tree->gc = gc;
  HTList_addObject(list, tree);
  return tree;
}

HTUTree* HTUTree_find(const char* name, const char* host, int port) { return Lookup(name, host, port, nullptr); }

int HTUTree_count() { return treeCount; }

int HTUTree_delete(const char* name, const char* host, int port) {
  HTList* list = nullptr;
  // An expired tree is already freed inside Lookup, and the answer is then 0 as for a tree that
  // did not exist.
  HTUTree* tree = Lookup(name, host, port, &list);
  if (!tree) return 0;
  HTList_removeObject(list, tree);
  FreeTree(tree);
  return 1;
}

int HTUTree_deleteAll() {
  if (!InfoTable) return 0;
  for (int i = 0; i < HT_UTREE_HASH_SIZE; i++) {
    while (HTUTree* tree = static_cast<HTUTree*>(HTList_removeFirstObject(InfoTable[i]))) FreeTree(tree);
    HTList_delete(InfoTable[i]);
  }
  free(InfoTable);
  // A null table makes the next Lookup allocate a new one, so trees can be made again afterwards.
  InfoTable = nullptr;
  return 1;
}

HTURealm* HTUTree_findRealm(HTUTree* tree, const char* name) {
  if (!tree || !name) return nullptr;
  HTList* cur = tree->realms;
  while (HTURealm* r = static_cast<HTURealm*>(HTList_nextObject(cur)))
    if (!strcmp(r->name, name)) return r;
  return nullptr;
}

HTUTemplate* HTUTree_findTemplate(HTUTree* tree, const char* address) {
  if (!tree || !address) return nullptr;
  HTList* cur = tree->templates;
  // The first match in list order wins, even if a later template also fits the address.
  while (HTUTemplate* t = static_cast<HTUTemplate*>(HTList_nextObject(cur)))
    if (HTStrMatch(t->tmpl, address)) return t;
  return nullptr;
}

HTURealm* HTUTree_newRealm(HTUTree* tree, const char* name, void* context) {
  if (!tree || !name) return nullptr;
  HTURealm* r = static_cast<HTURealm*>(calloc(1, sizeof(HTURealm)));
  if (!r || !(r->name = strdup(name))) {
    free(r);
    return nullptr;
  }
  r->context = context;
  HTList_addObject(tree->realms, r);
  return r;
}

HTUTemplate* HTUTree_newTemplate(HTUTree* tree, const char* tmpl) {
  if (!tree || !tmpl) return nullptr;
  HTUTemplate* t = static_cast<HTUTemplate*>(calloc(1, sizeof(HTUTemplate)));
  if (!t || !(t->tmpl = strdup(tmpl))) {
    free(t);
    return nullptr;
  }
  HTList_addObject(tree->templates, t);
  return t;
}

int HTUTree_deleteRealm(HTUTree* tree, HTURealm* realm) {
  // Taking the realm off this tree's list comes first; if that fails, nothing is freed and the
  // answer is 0.
  if (!tree || !realm || !HTList_removeObject(tree->realms, realm)) return 0;
  if (realm->tmpl) realm->tmpl->realm = nullptr;
  if (tree->gc && realm->context) tree->gc(realm->context);
  free(realm->name);
  free(realm);
  return 1;
}

int HTUTree_deleteTemplate(HTUTree* tree, HTUTemplate* tmpl) {
  if (!tree || !tmpl || !HTList_removeObject(tree->templates, tmpl)) return 0;
  if (tmpl->realm) tmpl->realm->tmpl = nullptr;
  free(tmpl->tmpl);
  free(tmpl);
  return 1;
}

// The realm name goes before the address: a realm found by name answers with its context even when
// that is null, and the templates are then not tried. The context stays owned by the tree.
void* HTUTree_findNode(HTUTree* tree, const char* realm, const char* address) {
  if (HTURealm* r = HTUTree_findRealm(tree, realm)) return r->context;
  HTUTemplate* t = HTUTree_findTemplate(tree, address);
  return t && t->realm ? t->realm->context : nullptr;
}

int HTUTree_addNode(HTUTree* tree, const char* realm, const char* tmpl, void* context) {
  if (!tree || !realm) return 0;
  HTURealm* r = HTUTree_newRealm(tree, realm, context);
  if (!r) return 0;
  if (tmpl) {
    HTUTemplate* t = HTUTree_newTemplate(tree, tmpl);
    if (!t) return 0;
    // Linked both ways, so a lookup by address reaches the realm and a deletion by realm reaches
    // the template. Without a template the node is found by name alone.
    t->realm = r;
    r->tmpl = t;
  }
  return 1;
}

int HTUTree_replaceNode(HTUTree* tree, const char* realm, const char* address, void* context) {
  HTURealm* r = HTUTree_findRealm(tree, realm);
  if (!r) {
    HTUTemplate* t = HTUTree_findTemplate(tree, address);
    r = t ? t->realm : nullptr;
  }
  if (!r) return 0;
  // Storing the same context again must not dispose of it, or the realm would keep a freed
  // pointer.
  if (tree->gc && r->context && r->context != context) tree->gc(r->context);
  r->context = context;
  return 1;
}

int HTUTree_deleteNode(HTUTree* tree, const char* realm, const char* address) {
  if (!tree) return 0;
  HTURealm* r = HTUTree_findRealm(tree, realm);
  HTUTemplate* t = r ? r->tmpl : HTUTree_findTemplate(tree, address);
  if (!r && t) r = t->realm;
  // Deleting the template first clears the realm's pointer to it, so the realm's own deletion does
  // not touch freed memory. With a tree given, the answer is 1 even if nothing matched.
  if (t) HTUTree_deleteTemplate(tree, t);
  if (r) HTUTree_deleteRealm(tree, r);
  return 1;
}
