/*
 * Asks the system and the environment for default names, with a fallback for the user and the news
 * server, and returns heap texts that the caller frees. The mail address builds on the host name,
 * which is null when no domain can be found for a dotless name. The server file's path is shared
 * state, read only when NNTPSERVER is unset or empty.
 */
#include "HTInet.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HTString.h"

namespace {
constexpr size_t kNameMax = 64;
constexpr int kServerLineMax = 78;
const char* newsServerFile = "/usr/local/lib/rn/server";

void Lower(char* p) {
  for (; p && *p; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
}

// The domain name, or false when it cannot be read; "(none)" is what Linux
// answers when none is set, and counts as unreadable.
bool DomainName(char* buffer, size_t size) {
  if (getdomainname(buffer, size - 1) != 0) return false;
  buffer[size - 1] = '\0';
  return *buffer && strcmp(buffer, "(none)") != 0;
}
}  // namespace

char* HTGetHostName() {
  char name[kNameMax + 1] = {};
  if (gethostname(name, kNameMax) != 0) return nullptr;
  // gethostname may cut a long name without ending it, so the spare 65th byte is set by hand.
  name[kNameMax] = '\0';
  char* result = strdup(name);
  if (!result) return nullptr;
  if (!strchr(name, '.')) {
    char domain[kNameMax + 1] = {};
    if (!DomainName(domain, sizeof domain)) {
      free(result);
      return nullptr;
    }
    if (strncmp(domain, name, strlen(name)) != 0) {
      // A domain without a dot still joins the name with one.
      const char* dot = strchr(domain, '.');
      if (!dot) HTSACat(&result, ".");
      HTSACat(&result, dot ? dot : domain);
    }
  }
  Lower(result);
  size_t n = result ? strlen(result) : 0;
  // One trailing dot goes: "host.example.org." becomes "host.example.org".
  if (n && result[n - 1] == '.') result[n - 1] = '\0';
  return result;
}

char* HTGetMailAddress() {
  const char* user = getenv("LOGNAME");
  if (!user || !*user) user = getenv("USER");
  if (!user || !*user) user = "norvak";
  char* address = nullptr;
  char* host = HTGetHostName();
  // Without a host the text ends in "@". The cast null pointer ends the argument list.
  StrAllocMCopy(&address, user, "@", host ? host : "", (const char*)nullptr);
  free(host);
  return address;
}

char* HTGetNewsServer() {
  // Declared out here because server may point into it until the strdup below.
  char line[kServerLineMax + 2] = {};
  const char* server = getenv("NNTPSERVER");
  if (!server || !*server) {
    server = nullptr;
    if (FILE* f = fopen(newsServerFile, "r")) {
      if (fgets(line, sizeof line, f)) {
        char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        char* end = p;
        while (*end && !HT_isSpace(static_cast<unsigned char>(*end))) end++;
        *end = '\0';
        if (*p) server = p;
      }
      fclose(f);
    }
  }
  // Copied before lowercasing, since getenv's text belongs to the environment.
  char* result = strdup(server ? server : "news");
  Lower(result);
  return result;
}

void HTInet_setNewsServerFile(const char* path) { newsServerFile = path ? path : "/usr/local/lib/rn/server"; }
