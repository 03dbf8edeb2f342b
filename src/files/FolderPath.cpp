// Folder path cleaning and segment arithmetic.
#include "files/FolderPath.h"

#include "sys/System.h"

namespace {

// Turns a typed path into an absolute one by rewriting its start against the home or current
// folder and then removing the dot segments inside it. The start is handled first, because the
// later steps count slashes back from a position and need the full path in front of them. Folders
// used as prefixes are expected to end in '/', since AfterLeading drops the slashes behind the
// name it skips.
bool StartsWith(const TEXT<char16_t>& t, const char16_t* s) {
  long n = 0;
  while (s[n]) ++n;
  return t.count >= n && t.Matches(s, 0, n);
}

// The position after the leading name of length n and every '/' after it,
// when the path starts with that name followed by '/' or its end; -1 else.
long AfterLeading(const TEXT<char16_t>& t, const char16_t* name, long n) {
  // The unit after the name must be a '/', so "." accepts neither ".hidden" nor "..".
  if (!StartsWith(t, name) || (t.count > n && t.data[n] != '/')) return -1;
  while (n < t.count && t.data[n] == '/') ++n;
  return n;
}

// Replaces the first `drop` units by the prefix.
bool Reprefix(TEXT<char16_t>& t, long drop, const TEXT<char16_t>& prefix) {
  TEXT<char16_t> joined(prefix);
  joined.Append(t.data + drop, t.count - drop);
  // A shorter result means the append failed; t is then still unchanged.
  if (joined.count != prefix.count + t.count - drop) return false;
  t.Take(joined);
  return true;
}

}  // namespace

long PathStop(const char16_t* path, long count) {
  for (long i = 0; i < count; ++i)
    if (path[i] == '?') return i;
  return count;
}

long SecondLastSlash(const char16_t* path, long end) {
  int seen = 0;
  for (long i = end - 1; i >= 0; --i)
    if (path[i] == '/' && ++seen == 2) return i;
  return -1;
}

// For "/a/b/" the second-to-last slash is at 2, so the parent is "/a/"; "/" has one slash and
// gives 0.
int LayParentFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& parent) {
  long at = SecondLastSlash(folder.data, PathStop(folder.data, folder.count));
  if (at < 0) return 0;
  parent.Load(folder.data, at + 1);
  return parent.count == at + 1;
}

int CountSlashes(const TEXT<char16_t>& text) {
  int n = 0;
  for (long i = 0; i < text.count; ++i) n += text.data[i] == '/';
  return n;
}

int CleanFolderPath(const char16_t* path, long length, const TEXT<char16_t>& current, TEXT<char16_t>& out) {
  if (!path) return 0;
  if (length < 0) length = wstrlen(path);
  if (length <= 0 || length > TEXT<char16_t>::Limit) return 0;
  TEXT<char16_t> t(path, length);
  if (t.count != length) return 0;
  if (t.count > 6 && StartsWith(t, u"file://")) t.Discard(0, 7);
  if (t.FirstChar() == '~') {
    long n = 1;
    while (n < t.count && t.data[n] == '/') ++n;
    TEXT<char16_t> home;
    if (!SYST::LayUserFolder(home) || !Reprefix(t, n, home)) return 0;
  }
  long n = AfterLeading(t, u".", 1);
  if (n >= 0 && !Reprefix(t, n, current)) return 0;
  // Each round searches from the start again, so the "/./" formed by a removal in "/././" is found
  // as well.
  for (long at; (at = t.Find(u"/./")) >= 0;) t.Discard(at, 2);
  if (t.count >= 2 && t.data[t.count - 2] == '/' && t.data[t.count - 1] == '.') t.Cut(t.count - 2);
  TEXT<char16_t> parent;
  n = AfterLeading(t, u"..", 2);
  // At "/" there is no parent; the path then falls to the next step, becomes "/../x", and the loop
  // below reduces it to "/x".
  if (n >= 0 && LayParentFolder(current, parent) && !Reprefix(t, n, parent)) return 0;
  // A relative path lies inside the current folder.
  if (t.FirstChar() != '/' && current.IsValid() && !Reprefix(t, 0, current)) return 0;
  // "/a/b/../c" is cut to "/a/b", then back to "/a/", and "c" is put behind it. Going above the
  // root leaves "/".
  for (long at; (at = t.Find(u"/../")) >= 0;) {
    TEXT<char16_t> kept(t.data + at + 4, t.count - at - 4);
    t.Cut(at);
    long slash = t.FindLast('/');
    t.Cut(slash >= 0 ? slash + 1 : 0);
    if (t.IsEmpty()) t.Load(u"/");
    t.Append(kept);
  }
  // A final "/.." has no slash after it, so the loop misses it: "/a/b/.." is cut to "/a/" here.
  if (t.count >= 3 && t.Matches(u"/..", t.count - 3, 3)) {
    long at = SecondLastSlash(t.data, t.count);
    t.Cut(at >= 0 ? at + 1 : 1);
    if (t.IsEmpty()) t.Load(u"/");
  }
  while (t.count > 1 && t.data[t.count - 1] == '/') t.Cut(t.count - 1);
  if (t.IsEmpty()) return 0;
  // out is written only on success, so after a 0 it keeps its old content.
  out.Take(t);
  return 1;
}
