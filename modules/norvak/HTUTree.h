// Per server (name, host, port), the protection realms and address templates
// the authentication filters have learned, each with a context owned by the
// tree's users; a tree is forgotten twelve hours after it was made.
#pragma once
#include <cstdint>

struct HTUTree;
struct HTURealm;
struct HTUTemplate;

typedef int HTUTree_gc(void* context);

enum { HT_UTREE_TIMEOUT = 43200, HT_UTREE_HASH_SIZE = 101 };

HTUTree* HTUTree_new(const char* name, const char* host, int port, HTUTree_gc* gc);
HTUTree* HTUTree_find(const char* name, const char* host, int port);
// How many trees are kept (expired ones included until a lookup meets them).
int HTUTree_count();
int HTUTree_delete(const char* name, const char* host, int port);
int HTUTree_deleteAll();

void* HTUTree_findNode(HTUTree* tree, const char* realm, const char* address);
int HTUTree_addNode(HTUTree* tree, const char* realm, const char* tmpl, void* context);
int HTUTree_replaceNode(HTUTree* tree, const char* realm, const char* address, void* context);
int HTUTree_deleteNode(HTUTree* tree, const char* realm, const char* address);

HTURealm* HTUTree_findRealm(HTUTree* tree, const char* name);
HTUTemplate* HTUTree_findTemplate(HTUTree* tree, const char* address);
HTURealm* HTUTree_newRealm(HTUTree* tree, const char* name, void* context);
HTUTemplate* HTUTree_newTemplate(HTUTree* tree, const char* tmpl);
int HTUTree_deleteRealm(HTUTree* tree, HTURealm* realm);
int HTUTree_deleteTemplate(HTUTree* tree, HTUTemplate* tmpl);

// Seconds as the trees read them; tests set their own (null: the system's).
void HTUTree_setClock(int64_t (*clock)());
