/*
 * Stores a user profile as separately allocated strings plus one caller-owned context pointer. A
 * new profile has just its name and context; the other fields read as null until
 * HTUserProfile_localize or a setter fills them. Getters and setters accept a null profile.
 */
#include "HTUser.h"

#include <cstdlib>
#include <cstring>

#include "HTInet.h"
#include "HTString.h"

struct HTUserProfile {
  char* name;
  char* fqdn;
  char* email;
  char* news;
  char* tmp;
  void* context;
};

HTUserProfile* HTUserProfile_new(const char* name, void* context) {
  if (!name) return nullptr;
  HTUserProfile* p = static_cast<HTUserProfile*>(calloc(1, sizeof(HTUserProfile)));
  if (!p) return nullptr;
  if (!(p->name = strdup(name))) {
    free(p);
    return nullptr;
  }
  // Stored as given and not freed by HTUserProfile_delete, unlike the name, which is copied.
  p->context = context;
  return p;
}

// Overwrites values set earlier, so own settings belong after this call. The profile takes over
// the strings returned by the three lookups and frees them later.
int HTUserProfile_localize(HTUserProfile* p) {
  if (!p) return 0;
  free(p->fqdn);
  free(p->email);
  free(p->news);
  p->fqdn = HTGetHostName();
  p->email = HTGetMailAddress();
  p->news = HTGetNewsServer();
  HTSACopy(&p->tmp, "/tmp/");
  return 1;
}

int HTUserProfile_delete(HTUserProfile* p) {
  if (!p) return 0;
  free(p->name);
  free(p->fqdn);
  free(p->email);
  free(p->news);
  free(p->tmp);
  free(p);
  return 1;
}

// These getters lend the profile's own strings; a pointer holds until that field is replaced or
// the profile is deleted.
const char* HTUserProfile_name(HTUserProfile* p) { return p ? p->name : nullptr; }
const char* HTUserProfile_fqdn(HTUserProfile* p) { return p ? p->fqdn : nullptr; }
const char* HTUserProfile_email(HTUserProfile* p) { return p ? p->email : nullptr; }
const char* HTUserProfile_news(HTUserProfile* p) { return p ? p->news : nullptr; }
const char* HTUserProfile_tmp(HTUserProfile* p) { return p ? p->tmp : nullptr; }
void* HTUserProfile_context(HTUserProfile* p) { return p ? p->context : nullptr; }

// A null value is refused and leaves the field as it was, so a setter cannot clear one.
int HTUserProfile_setFqdn(HTUserProfile* p, const char* v) { return p && v && HTSACopy(&p->fqdn, v) ? 1 : 0; }
int HTUserProfile_setEmail(HTUserProfile* p, const char* v) { return p && v && HTSACopy(&p->email, v) ? 1 : 0; }
int HTUserProfile_setNews(HTUserProfile* p, const char* v) { return p && v && HTSACopy(&p->news, v) ? 1 : 0; }
int HTUserProfile_setTmp(HTUserProfile* p, const char* v) {
  if (!p || !v || !HTSACopy(&p->tmp, v)) return 0;
  size_t n = strlen(p->tmp);
  // Ends the folder with a slash so file names can be appended directly: "/var/tmp" becomes
  // "/var/tmp/".
  if (!n || p->tmp[n - 1] != '/') HTSACat(&p->tmp, "/");
  return 1;
}
int HTUserProfile_setContext(HTUserProfile* p, void* context) {
  if (!p) return 0;
  p->context = context;
  return 1;
}
