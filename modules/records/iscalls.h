// Keyed record files: the "is" calls. A record file is the pair "%s.dat"
// (rows) and "%s.idx" (dictionary, key descriptions, B-trees, free lists and
// the tails of variable-length rows). Calls return 0 (or a handle) on success
// and -1 with the reason in iserrno. Every call takes IsamLock.
#pragma once
#include <cstdint>

struct KEY_PART {
  unsigned char type;  // 0 bytes, 1 int16, 2 int32, 3 double, 4 float, 5 int64; 0x80 descending
  char name[15];
  short start;
  short length;
};

struct KEY_DESC {
  unsigned char flags;  // 1 duplicates, 2 duplicate compression, 4 leading, 8 trailing compression
  char name[15];
  KEY_PART parts[4];
  short nparts;
  short keylen;         // filled in by the library
  int64_t root;         // filled in by the library
};

// Open modes.
enum : int {
  ISINPUT = 0, ISOUTPUT = 1, ISINOUT = 2,
  ISNOLOG = 0x08, ISVARLEN = 0x10, ISAUTOLOCK = 0x200, ISMANULOCK = 0x400, ISEXCLLOCK = 0x800,
};
// Read and start modes, and their flags.
enum : int {
  ISFIRST = 0, ISLAST = 1, ISNEXT = 2, ISPREV = 3, ISCURR = 4, ISEQUAL = 5, ISGREAT = 6, ISGTEQ = 7,
  ISLOCK = 0x100, ISWAIT = 0x400, ISKEEPLOCK = 0x800, ISREPEAT = 0x1000,
};
// Error codes.
enum : int {
  EDUPL = 100, ENOTOPEN = 101, EBADARG = 102, EBADKEY = 103, ETOOMANY = 104, EBADFILE = 105,
  ENOTEXCL = 106, ELOCKED = 107, EKEXISTS = 108, EPRIMKEY = 109, EENDFILE = 110, ENOREC = 111,
  ENOCURR = 112, EFLOCKED = 113, EFNAME = 114, ENOMEM_ = 116, ELOGWRIT = 121, ENOTRANS = 124,
  EDUPKEYDEL = 127, EVARLEN = 132, ETAILREM = -69,
};

extern int iserrno;
extern int64_t isrecnum;
extern int isreclen;

int isbuild(const char* path, int reclen, int keyarea, KEY_DESC* primary, int mode);
int isopen(const char* path, int slot, int mode);
int isclose(int handle);
int iscleanup();
int iserase(const char* path);
int isrename(const char* oldpath, const char* newpath);
int isflush(int handle);
int islock(int handle);
int isunlock(int handle);
int isrelease(int handle);
int isrelcurr(int handle);
int isrelrec(int handle, int64_t row);
int issetcollate(int handle, const unsigned char* table);
int isindexinfo(int handle, KEY_DESC* out, int n);
int isaddindex(int handle, KEY_DESC* key);
int isdelindex(int handle, KEY_DESC* key);

int isstart(int handle, int key, int64_t row, const void* record, int length, int mode);
int isread(int handle, void* record, int mode);
int iswrite(int handle, const void* record);
int isrewrite(int handle, const void* record);
int isrewcurr(int handle, const void* record);
int isrewrec(int handle, int64_t row, const void* record);
int isdelete(int handle, const void* record);
int isdelcurr(int handle);
int isdelrec(int handle, int64_t row);
int isuniqueid(int handle, int64_t* out);
int issetunique(int handle, int64_t value);

int isbegin(const char* base);
int iscommit(int slot);
int isrollback(int slot);

// Accessors: 102 for a handle out of range, 101 for one not open.
char* isdi_name(int handle);  // the caller frees it with free()
int isdi_datfd(int handle);
int isdi_idxfd(int handle);
int isdi_datlen(int handle);
int isdi_curidx(int handle);
int isdi_sizes(int handle, int out[5]);

// Full consistency walk of an open file: trees, rows, free lists and tails.
// 0 when sound, else -1 with 105.
int ischeck(int handle);

// Byte order: numbers are big-endian, float and double parts machine order.
unsigned ldint(const unsigned char* p);
void stint(int v, unsigned char* p);
int32_t ldlong(const unsigned char* p);
void stlong(int32_t v, unsigned char* p);
double ldfloat(const unsigned char* p);
void stfloat(double v, unsigned char* p);
double lddbl(const unsigned char* p);
void stdbl(double v, unsigned char* p);
double ldfltnull(const unsigned char* p, short* null);
void stfltnull(double v, unsigned char* p, short null);
double lddblnull(const unsigned char* p, short* null);
void stdblnull(double v, unsigned char* p, short null);
void ldchar(const unsigned char* from, int n, char* to);  // to holds n + 1
void stchar(const char* from, unsigned char* to, int n);

inline int64_t inl_ldquad(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return int64_t(v);
}
inline void inl_stquad(int64_t v, unsigned char* p) {
  uint64_t u = uint64_t(v);
  for (int i = 7; i >= 0; --i) { p[i] = (unsigned char)u; u >>= 8; }
}
