// Folder paths as the file manager handles them: cleaning a typed path into
// an absolute one, and the segment arithmetic of parents and levels.
#pragma once
#include "core/Text.h"

// Cleans a path the user or a caller gave: drops "file://", expands "~",
// "." and ".." at its start against the home folder and the current folder,
// resolves "/./" and "/../" and removes trailing '/' (a lone "/" stays).
// A relative path is taken inside the current folder. 0 for an empty path,
// one over the text limit, or when memory runs out; the result is absolute
// unless the current folder is empty and the path relative.
int CleanFolderPath(const char16_t* path, long length, const TEXT<char16_t>& current, TEXT<char16_t>& out);

// Where the units of a path end for segment counting: its length, or the
// position of its first '?'.
long PathStop(const char16_t* path, long count);
// Index of the second-to-last '/' before end; -1 when there is none.
long SecondLastSlash(const char16_t* path, long end);
// The parent of a folder path ending in '/' (up to and with its
// second-to-last '/' before the end or a '?'); 0 when it has none.
int LayParentFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& parent);
// Number of '/' in the text.
int CountSlashes(const TEXT<char16_t>& text);
