// Internal state and routines shared by the record-file sources.
#pragma once
#include <sys/types.h>
#include "iscalls.h"

enum {
  QXNODE = 4096,        // node size of every file this library makes
  QXHANDLES = 33,
  QXFILES = 96,
  QXKEYS = 8,
  QXPARTS = 4,
  QXKEYLEN = 96,
  QXTRANS = 64,
  QXMAXREC = 0x8000,
  QXDICT = 205,
  QXPATHMAX = 1020,
  QXDEPTH = 32,         // deepest tree the library walks
  QXCACHE = 8192,       // decoded nodes kept per handle
  QXHELDPAGES = 16384,  // changed pages a transaction holds before they go to the files
  QXNODEENTRIES = 512,
};

// Dictionary offsets (node 1).
enum {
  D_NODESIZE = 6, D_NKEYS = 8, D_MINLEN = 13, D_KEYNODE = 15, D_DATAFREE = 29, D_NODEFREE = 37,
  D_DATACOUNT = 45, D_NODECOUNT = 53, D_CHANGES = 61, D_UNIQUE = 69, D_DATAOFF = 87, D_MAXLEN = 95,
  D_TAILHEADS = 97,
};

// Call flags.
enum { CF_ENTERED = 1, CF_DICTCHANGED = 2, CF_READONLY = 4 };
// The next read in this direction returns the current record again.
enum { QX_REPEAT_NEXT = 1, QX_REPEAT_PREV = 2 };

struct ROW_LOCK {
  ROW_LOCK* next;
  int handle;
  int64_t row;
};

// Changed pages are held in memory (PAGES) until a flush writes them: first the
// pre-images of the pages they overwrite go to "%s.jnl" and are forced to
// disk, then the pages, then the files are forced and the journal cleared.
// A process or a machine that dies at any point leaves the files as before
// the flush (the next call restores a whole journal) or as after it.
struct JOURNAL {
  int fd;
  uint64_t seq;
  int clearunsynced;  // cleared since the journal was last forced
};

// One 4096-byte page of a file, changed and not yet written.
struct PAGE {
  int64_t no;
  unsigned char* data;
  unsigned char* orig;    // the page as the file holds it, when read (else null)
  unsigned char* before;  // the page when the current call first changed it
  uint64_t stamp;         // the call that took `before`
  int fresh;              // first held by that call
};

struct PAGES {
  PAGE* p;  // sorted by page number
  int n, cap;
  int64_t size;  // the file's size with the held pages
  int64_t callsize;  // the size when the current call first changed the file
  uint64_t stamp;    // that call
  int64_t* touched;  // the pages that call changed
  int ntouched, captouched;
};

struct OSFILE {
  ROW_LOCK* head;
  ROW_LOCK* tail;
  int fd;
  int opencount;
  dev_t dev;
  ino_t ino;
  unsigned gen;  // bumped whenever a handle writes the dictionary
  unsigned char* map;  // data files read through a mapping by exclusive handles
  int64_t maplen;
  JOURNAL jnl;   // index-file entries only
  PAGES pages;   // changed pages not yet written
  int dictlock;  // this process's lock on the dictionary range: 0 none, 1 shared, 3 exclusive
};

// One decoded tree node.
struct TNODE {
  TNODE* next;        // graveyard link
  int64_t num;
  int64_t stamp;
  int level;
  int count;          // entries; in an inner node the last is the high entry
  int cap;
  int keylen;
  unsigned char* keys;  // count * keylen
  int64_t* dups;
  int64_t* ptrs;
};

// A key's current entry with its path from the root.
struct TPOS {
  int valid;
  int atend;          // past the last entry
  unsigned gen;       // the handle's cache generation the path belongs to
  unsigned kgen;      // and the generation of its key's tree
  int depth;
  int64_t nodes[QXDEPTH];
  int idx[QXDEPTH];
  int64_t dup;
  int64_t row;
  unsigned char key[QXKEYLEN];
};

struct RECFILE {
  int nkeys;
  int curkey;
  int nodesize;
  int minlen;
  int maxlen;
  int dataoff;
  int datfile, idxfile;
  int mode;
  int taillen, tailslot;
  int64_t tailnode;
  int slot;
  int64_t currow;
  int64_t startrow;
  int64_t lastchange;
  char* path;
  unsigned char* rowbuf;
  const unsigned char* collate;
  int state;
  int repeat;  // QX_REPEAT_*
  int filelocked;
  int callflags;
  unsigned char dict[QXDICT];
  KEY_DESC keys[QXKEYS];
  TPOS pos[QXKEYS];
  TNODE* cache[QXCACHE];
  TNODE** displaced;  // nodes pushed out of their slot during the current call
  int ndisplaced, capdisplaced;
  unsigned gen;            // bumped when the node cache is emptied
  unsigned kgen[QXKEYS];   // bumped when a key's tree changes
  unsigned dictgen;  // the entry's gen when the dictionary copy was taken
  int isvar;
  int handle;
  int keysstale;  // the key descriptions are read again at the next entry
};

inline bool PathCurrent(const RECFILE* f, int key, const TPOS* p) {
  return p->gen == f->gen && p->kgen == f->kgen[key];
}

struct TRANSACTION {
  int state;  // 0 ended, 1 begun, 2 records written, 3 committing, 4 rolling back
  int fd;
  int64_t lastpos;
  int lastlen;
  char* name;
  int synced;  // every record written is forced to disk
  int spilled;  // some of its changes reached the files before its commit
  int gathering;  // committing, and still adding changes to the held pages
};

extern RECFILE* psqxfile[QXHANDLES];
extern int iqxmaxusedhandle;
extern OSFILE sqxfile[QXFILES];
extern TRANSACTION* psqxtransaction[QXTRANS];
extern int iqxmaxtransactionindex;
extern void (*pfqxlogobserver)(const char tag[2]);  // sees every log record written (tests)

void IsamLockOn();
void IsamLockOff();
struct QXGUARD {
  QXGUARD() { IsamLockOn(); }
  ~QXGUARD() { IsamLockOff(); }
};

// qxmemio
void* pvqxmalloc(size_t n);
void vqxfree(void* p);
unsigned char* pvqxpage();  // a QXNODE-byte buffer, not cleared
void vqxpagefree(unsigned char* p);
void qx_error(const char* what);

// qxlowlevel: descriptors, blocks and the journal
int iqxopen(const char* name, int create);
int iqxclose(int entry);
int64_t tqxlseek(int entry, int64_t off);
int64_t tqxread(int entry, void* buf, int64_t n, int64_t off);
int64_t tqxmappedread(int entry, void* buf, int64_t n, int64_t off);  // through the mapping
void vqxunmap(int entry);
int64_t tqxwrite(int entry, const void* buf, int64_t n, int64_t off);
int iqxblockread(RECFILE* f, int64_t node, unsigned char* buf);
int iqxblockwrite(RECFILE* f, int64_t node, const unsigned char* buf);
int iqxdatawriteraw(RECFILE* f, const void* buf, int64_t n, int64_t off);
int iqxjournalrecover(RECFILE* f);
int iqxflush(RECFILE* f);  // writes the held pages of f's file pair as described above
int iqxsyncjournal(RECFILE* f);  // forces a journal clear to disk
int64_t tqxsize(int entry);  // the file's size, held pages included
void vqxpagesdrop(int entry);
void vqxdroppages(RECFILE* f);  // forgets f's held pages, as if their calls had never run
// Between calls a shared file keeps its dictionary range locked shared while
// pages are held (other processes read the files as last flushed and cannot
// write under them), and unlocked otherwise.
void vqxlockbetweencalls(RECFILE* f);
int64_t tqxwritefd(int fd, const void* buf, int64_t n, int64_t off);
int iqxenter(int handle, int write);
int iqxexit(int handle, int failed = 0);  // a failed call is put back whole
int iqxforceexit(int handle);
int iqxclose2(int handle);
RECFILE* psqxfilecheck(int handle);  // 102 / 101 checks
inline void vqxdictchanged(RECFILE* f) { f->callflags |= CF_DICTCHANGED; }
inline int64_t tqxdict(RECFILE* f, int off) { return inl_ldquad(f->dict + off); }
inline void vqxsetdict(RECFILE* f, int off, int64_t v) { inl_stquad(v, f->dict + off); f->callflags |= CF_DICTCHANGED; }

int iqxreadkeys(RECFILE* f);  // the key descriptions from the file

// qxlocking
int iqxlock(int fd, int mode, int64_t start, int64_t len);
int iqxfileopenlock(int handle, int mode);
int iqxdatalock(int handle, int mode, int64_t row);
int ilockinsert(int entry, int handle, int64_t row);
int ilockdelete(int entry, int handle, int64_t row);
void vqxreleaserows(int handle);

// qxdataio: rows, free lists, tails
int iqxdataread(int handle, unsigned char* buffer, int* notinuse, int64_t row);
int iqxdatawrite(int handle, const unsigned char* record, int notinuse, int64_t row);
int64_t tqxdataallocate(int handle);
int64_t tqxdatacountgetnext(int handle);
int iqxdatafree(int handle, int64_t row);
int iqxforcedataallocate(int handle, int64_t row);
int iqxrowfreelisted(int handle, int64_t row, int* listed);  // row is on the data free list
int64_t tqxnodeallocate(int handle);
int64_t tqxnodecountgetnext(int handle);
int iqxnodefree(int handle, int64_t node);
int iqxvarlenwrite(int handle, const unsigned char* tail, int length);
int iqxvarlenread(int handle, unsigned char* out, int64_t node, int slot, int length);
int iqxvarlendelete(int handle, int64_t node, int slot, int length);
int iqxrowinuse(int handle, int64_t row, int* inuse);
int iqxreadforchange(int handle, int64_t row);  // a row in use into rowbuf, locked in a transaction
void vqxprefetchrow(RECFILE* f, int64_t row);  // a hint: row will be read soon
int64_t tqxrowlimit(int handle);  // the data count, bounded by the rows the data file holds

// qxkeysio: key values
void vqxmakekey(const KEY_DESC* k, const unsigned char* record, unsigned char* out);
int iqxkeycompare(const KEY_DESC* k, int length, const unsigned char* a, const unsigned char* b);
void vqxkeyvalueset(const KEY_DESC* k, int high, unsigned char* out);
int iqxcheckkey(int handle, KEY_DESC* k, int use, int reclen, int allowempty);

// qxnodememio: the node cache and node images
TNODE* psqxtreeallocate(int keylen, int cap);
void vqxtreefree(TNODE* n);
void vqxcacheflush(RECFILE* f);
void vqxcachedrop(RECFILE* f, int64_t num);
void vqxgraveyardfree();
void vqxcacherelease(RECFILE* f);  // ends a call's hold on displaced nodes
int iqxnodegrow(TNODE* n, int need);
TNODE* psqxnodeload(RECFILE* f, int key, int64_t num, int level);
int iqxnodesave(RECFILE* f, int key, TNODE* n);
int iqxnodeencode(RECFILE* f, const KEY_DESC* k, const TNODE* n, unsigned char* out, int outsize, int* offsets);
int iqxnodedecode(RECFILE* f, const KEY_DESC* k, const unsigned char* img, TNODE* n);

// qxindexio: tree operations
int iqxkeysearch(RECFILE* f, int key, int mode, const unsigned char* value, int length, int64_t dup);
int iqxprimarysearch(RECFILE* f, const void* record);  // 0 with pos[0] on the record's row, else the error
int iqxkeyload(RECFILE* f, int key, int dir);  // 2 next, 3 previous; moves the current entry
int iqxkeylocaterow(RECFILE* f, int key, int64_t row);
int iqxkeyinsert(RECFILE* f, int key, const unsigned char* value, int64_t row, int64_t dup);
int iqxkeydelete(RECFILE* f, int key);
int iqxkeydupnumber(RECFILE* f, int key, const unsigned char* value, int64_t* dup);
int iqxtreecheck(RECFILE* f, int key, int64_t* entries);
int idelnodes(RECFILE* f, int key, int64_t node, int level);

// Record operations shared by several calls.
int iqxwriterow(int handle, const unsigned char* record, int64_t row);
int iprocessdelete(int handle, int64_t row);
int iqxrewriterow(int handle, int64_t row, const unsigned char* record);

// istrans: logging
int iqxtransopen(int handle, const char* path);
int iqxtransclose(int handle, const char* path);
int iqxtransinsert(int handle, int64_t row, int length, const unsigned char* record);
int iqxtransupdate(int handle, int64_t row, int oldlength, int newlength, const unsigned char* record);
int iqxtransdelete(int handle, int64_t row, int length);
void vqxrecoverlogs(const char* path);
int iqxtransstate(int slot);
int iqxtransholds(int slot);  // the transaction's changes are held until its commit
