/*
 * Maps the method bits to their names and back through one table, compares names without regard to
 * case, and tells which methods carry a body.
 */
#include "HTMethod.h"

#include "HTString.h"

namespace {
struct METHOD_NAME {
  int bit;
  const char* name;
};
constexpr METHOD_NAME kMethods[] = {
    {METHOD_GET, "GET"},       {METHOD_HEAD, "HEAD"},   {METHOD_POST, "POST"},       {METHOD_PUT, "PUT"},
    {METHOD_PATCH, "PATCH"},   {METHOD_DELETE, "DELETE"}, {METHOD_TRACE, "TRACE"},   {METHOD_OPTIONS, "OPTIONS"},
    {METHOD_LINK, "LINK"},     {METHOD_UNLINK, "UNLINK"},
};
constexpr const char* kInvalid = "INVALID-METHOD";
}  // namespace

int HTMethod_enum(const char* name) {
  if (!name) return METHOD_INVALID;
  for (const METHOD_NAME& m : kMethods)
    if (!strcasecomp(name, m.name)) return m.bit;
  return METHOD_INVALID;
}

const char* HTMethod_name(int method) {
  // Tested as a bit, not for equality: a value with the GET bit set reads as GET whatever else it
  // holds, so 3 (GET and HEAD) gives "GET".
  if (method & METHOD_GET) return "GET";
  for (const METHOD_NAME& m : kMethods)
    if (method == m.bit) return m.name;
  return kInvalid;
}

int HTMethod_hasEntity(int method) { return method && (method & (METHOD_POST | METHOD_PUT)) ? 1 : 0; }

int HTMethod_setExtensionMethod(int, const char*, int) { return 0; }
int HTMethod_deleteExtensionMethod(int) { return 0; }
