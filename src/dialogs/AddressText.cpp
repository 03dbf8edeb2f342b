// Passwords taken out of addresses.
#include "dialogs/AddressText.h"

void HidePassword(TEXT<char16_t>& address) {
  long n = address.count;
  const char16_t* a = address.data;
  long scheme = -1;
  for (long i = 0; i + 2 < n; ++i) {
    if (a[i] == u':' && a[i + 1] == u'/' && a[i + 2] == u'/') {
      scheme = i + 3;
      break;
    }
    if (a[i] == u'/' || a[i] == u'?' || a[i] == u'#') break;
  }
  if (scheme < 0) return;
  long end = scheme;
  while (end < n && a[end] != u'/' && a[end] != u'?' && a[end] != u'#') ++end;
  long at = -1;
  for (long i = scheme; i < end; ++i)
    if (a[i] == u'@') at = i;
  if (at < 0) return;
  long colon = -1;
  for (long i = scheme; i < at; ++i)
    if (a[i] == u':') {
      colon = i;
      break;
    }
  if (colon < 0) return;
  TEXT<char16_t> out;
  out.Load(a, colon);
  out.Append(a + at, n - at);
  address.Take(out);
}
