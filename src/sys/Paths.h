// Paths and file utilities: free functions on UTF-16 paths (folder paths end
// in '/'), and REXP, a regular expression compiled for 16-bit units.
#pragma once
#include "core/Nodes.h"
#include "core/Text.h"

struct SPWN;
class COPY_CONTEXT;
struct real_pcre16;
struct pcre16_extra;

class REXP {
public:
  real_pcre16* pattern;  // null when compiling failed
  int* vector;           // match vector
  int size;              // 3 × (capturing groups + 1)
  const char* error;     // compiler's message (not owned)
  int offset;            // compiler's error offset
  pcre16_extra* study;   // the pattern's study, machine code where PCRE has a JIT; may be null

  REXP() : pattern(nullptr), vector(nullptr), size(0), error(nullptr), offset(0), study(nullptr) {}
  ~REXP();
  REXP(const REXP&) = delete;
  REXP& operator=(const REXP&) = delete;

  // Compiles a zero-terminated pattern with PCRE options; 1 when it compiled.
  int Configure(const char16_t* expression, int options);
  // Whether the units match; n < 0 reads to the first 0.
  int Matches(const char16_t* units, long n = -1);
  // Runs the expression on n units from the start offset (the units before
  // it still count for anchors and look-behind); the number of groups that
  // took part plus one, or a negative value when nothing matched. The match
  // vector holds the offsets.
  int Execute(const char16_t* units, long n, long start);
  void Free();
};

int ExpandPath(TEXT<char16_t>& path);
int DuplicatePath(TEXT<char16_t>& path);
// Makes a new empty file (created exclusively, mode 0600) named "_tmp" and
// three hexadecimal numbers in the temporary folder; path gets its name.
int MakeTemporaryPath(TEXT<char16_t>& path);
// Makes every missing folder of path; those made get no permission bits
// outside allowed.
int GrantFolder(const char16_t* path, unsigned allowed = AnyFileMode);
int GrantPathTrunkFor(const char16_t* path, long start, unsigned allowed = AnyFileMode);
int FindFileNode(const char16_t* path);
int CopyFile(const char16_t* source, const char16_t* destination);
// The context, when given, sees the copy's progress and decides after its failures.
int CopyFileNode(const char16_t* source, const char16_t* destination, SPWN& worker, COPY_CONTEXT* context = nullptr);
int DeleteFileNode(const char16_t* path);
unsigned ResolveFileLink(TEXT<char16_t>& path);
int FindCommonPath(LIST<TEXT<char16_t> >& paths);
int CollectSubfolders(const char16_t* folder, LIST<TEXT<char16_t> >& list);
void EncodeWebPathList(const TEXT<char16_t>& paths, TEXT<char>& out);
void DecodeWebPathList(const TEXT<char>& list, TEXT<char16_t>& out);
// out holds 2 × the pattern's length + 3 units.
void WildcardsToExpression(const char16_t* pattern, char16_t* out);

// Shared helpers of the system layer.
// The bytes of a UTF-16 path (byte escapes written back as their bytes);
// false for null, empty or unconvertible paths.
bool EncodePath(const char16_t* path, TEXT<char>& out);
// UTF-16 form of a path's bytes; any byte string decodes and comes back
// unchanged through EncodePath.
void DecodePath(const char* path, long n, TEXT<char16_t>& out);
// Milliseconds since the system object recorded the start.
long MillisecondsSinceStart();
// Whether either path is the other or lies inside it, links resolved.
bool IsNestedPath(const char16_t* a, const char16_t* b);
