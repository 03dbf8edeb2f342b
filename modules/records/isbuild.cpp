// Creating record files, and adding and removing keys.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "qx.h"
#include "qxfault.h"

void vqxclosepath(const char* path);

namespace {
int Fail(int code) {
  iserrno = code;
  return -1;
}

// 26 bytes are the length (2), root (8), flags (1) and name (15); each part adds type (1), name
// (15), start (2) and length (2). A one-part key takes 46.
int DescLength(const KEY_DESC* k) { return 26 + 20 * k->nparts; }

void PutDesc(const KEY_DESC* k, int64_t root, unsigned char* out) {
  stint(DescLength(k), out);
  inl_stquad(root, out + 2);
  out[10] = k->flags;
  memcpy(out + 11, k->name, 15);
  for (int p = 0; p < k->nparts; ++p) {
    unsigned char* q = out + 26 + 20 * p;
    q[0] = k->parts[p].type;
    memcpy(q + 1, k->parts[p].name, 15);
    stint(k->parts[p].start, q + 16);
    stint(k->parts[p].length, q + 18);
  }
}

// The first two bytes of a node count its used bytes, header included, so 10 means a leaf with no
// entries.
void EmptyLeaf(unsigned char* b) {
  memset(b, 0, QXNODE);
  stint(10, b);
  inl_stquad(1, b + 2);
}

// A short write counts as a failure.
int WriteAll(int fd, const unsigned char* b, int64_t off) {
  return qxpwrite(fd, b, QXNODE, off) == QXNODE ? 0 : -1;
}

// Removes key i's description, frees its tree and closes the gap.
int DropKey(RECFILE* f, int i) {
  unsigned char b[QXNODE];
  int64_t node = tqxdict(f, D_KEYNODE);
  int seen = 0;
  // The hop limit ends the search when damaged links form a circle.
  for (int hops = 0; node && hops <= QXKEYS; ++hops) {
    if (iqxblockread(f, node, b) != 0) return -1;
    int used = int(ldint(b)), pos = 10;
    while (pos < used) {
      int len = int(ldint(b + pos));
      // A length under 26 could keep pos from advancing, and one past used would make the move
      // below run outside the node's contents.
      if (len < 26 || pos + len > used) return Fail(EBADFILE);
      if (seen == i) {
        // With two 46-byte descriptions used is 102; dropping the first moves the second down to
        // 10 and leaves used at 56.
        memmove(b + pos, b + pos + len, size_t(used - pos - len));
        memset(b + used - len, 0, size_t(len));
        stint(used - len, b);
        if (iqxblockwrite(f, node, b) != 0) return -1;
        node = 0;
        break;
      }
      ++seen;
      pos += len;
    }
    if (node) node = inl_ldquad(b + 2);
  }
  // Copied before the list shifts, as the tree is freed by this key's root. A key without parts
  // has no tree.
  KEY_DESC k = f->keys[i];
  if (k.nparts > 0 && idelnodes(f, i, k.root, -1) != 0) return -1;
  // Positions move with their keys: dropping key 2 of 5 puts keys 3 and 4 at 2 and 3.
  for (int j = i; j + 1 < f->nkeys; ++j) {
    f->keys[j] = f->keys[j + 1];
    f->pos[j] = f->pos[j + 1];
  }
  --f->nkeys;
  memset(&f->pos[f->nkeys], 0, sizeof(TPOS));
  stint(f->nkeys, f->dict + D_NKEYS);
  vqxdictchanged(f);
  ++f->gen;  // the paths moved with their keys
  if (f->curkey >= f->nkeys) f->curkey = 0;
  return 0;
}

// Enters each row in use into the new key's tree, overwriting rowbuf on the way. A failure leaves
// the tree half filled; isaddindex then has iqxexit undo the call.
int MakeKeysFromData(int handle, int key) {
  RECFILE* f = psqxfile[handle];
  const KEY_DESC* k = &f->keys[key];
  int64_t count = tqxrowlimit(handle);
  unsigned char v[QXKEYLEN];
  for (int64_t row = 1; row <= count; ++row) {
    int notinuse = 0;
    if (iqxdataread(handle, f->rowbuf, &notinuse, row) != 0) return -1;
    if (notinuse) continue;
    vqxmakekey(k, f->rowbuf, v);
    int64_t dup = 0;
    if (iqxkeydupnumber(f, key, v, &dup) != 0) return -1;
    if (iqxkeyinsert(f, key, v, row, dup) != 0) return -1;
  }
  return 0;
}
}  // namespace

int isbuild(const char* path, int reclen, int keyarea, KEY_DESC* primary, int mode) {
  QXGUARD g;
  if (!path || (mode & 3) == 3 || !primary) return Fail(EBADARG);
  if (strlen(path) >= QXPATHMAX) return Fail(EFNAME);
  vqxclosepath(path);
  // Only tests that a handle is to be had before files are created; the isopen at the end gets its
  // own.
  int free = -1;
  for (int h = 0; h <= iqxmaxusedhandle && free < 0; ++h)
    if (!psqxfile[h]) free = h;
  if (free < 0 && iqxmaxusedhandle >= QXHANDLES - 1) return Fail(ETOOMANY);
  // keyarea + 4 is stored as a two-byte integer, so keyarea may be at most 32763.
  if (reclen < 1 || reclen > QXMAXREC || keyarea < 0 || keyarea + 4 > 0x7FFF) return Fail(EBADARG);
  // Worked on as a copy, so clearing the names below doesn't touch the caller's description.
  KEY_DESC key = *primary;
  if (iqxcheckkey(-1, &key, 0, reclen, 1) != 0) return -1;
  char dat[QXPATHMAX + 8], idx[QXPATHMAX + 8], fresh[QXPATHMAX + 8];
  snprintf(dat, sizeof dat, "%s.dat", path);
  snprintf(idx, sizeof idx, "%s.idx", path);
  snprintf(fresh, sizeof fresh, "%s.idx.new", path);
  struct stat st;
  if (stat(idx, &st) == 0) return Fail(EEXIST);
  // An empty data file without its index is what a build cut short leaves.
  if (stat(dat, &st) == 0 && (st.st_size != 0 || qxunlink(dat) != 0)) return Fail(EEXIST);
  // O_EXCL lets only one of two simultaneous builds create the data file; the other fails here.
  int dfd = qxopencreate(dat, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (dfd < 0) return Fail(errno);
  // The index is written whole under another name and then linked into
  // place: a file pair exists only once it is complete.
  int ifd = qxopencreate(fresh, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (ifd < 0) {
    // Saved first, since close and unlink may change errno.
    int e = errno;
    close(dfd);
    qxunlink(dat);
    return Fail(e);
  }
  // Node n lies at (n - 1) * QXNODE: node 1 is the dictionary, node 2 the key descriptions, node 3
  // the primary key's empty root. Without parts there is no third node and the root is 0.
  int hasparts = key.nparts > 0;
  unsigned char b[QXNODE];
  memset(b, 0, sizeof b);
  b[0] = 'Q';
  b[1] = 'X';
  b[2] = 2;
  b[3] = 2;
  b[4] = 8;
  b[5] = 4;
  stint(QXNODE - 1, b + D_NODESIZE);
  stint(1, b + D_NKEYS);
  stint(0x0704, b + 10);
  stint(reclen, b + D_MINLEN);
  inl_stquad(2, b + D_KEYNODE);
  inl_stquad(hasparts ? 3 : 2, b + D_NODECOUNT);
  inl_stquad(1, b + D_CHANGES);
  inl_stquad(1, b + D_UNIQUE);
  stint(8, b + 85);
  // Values start after the four-byte record number and the key area: keyarea 60 stores 64.
  stint(keyarea + 4, b + D_DATAOFF);
  stint((mode & ISVARLEN) ? 0x8000 : 0, b + D_MAXLEN);
  int ok = WriteAll(ifd, b, 0) == 0;
  memset(b, 0, sizeof b);
  memset(key.name, 0, sizeof key.name);
  for (int p = 0; p < key.nparts; ++p) memset(key.parts[p].name, 0, sizeof key.parts[p].name);
  stint(10 + DescLength(&key), b);
  PutDesc(&key, hasparts ? 3 : 0, b + 10);
  b[QXNODE - 3] = 0xFF;
  b[QXNODE - 2] = 0x7E;
  ok = ok && WriteAll(ifd, b, QXNODE) == 0;
  if (hasparts) {
    EmptyLeaf(b);
    ok = ok && WriteAll(ifd, b, 2 * QXNODE) == 0;
  }
  int e = ok ? 0 : errno;
  close(dfd);
  close(ifd);
  // A link fails when idx already exists, where a rename would replace another build's index.
  if (ok && qxlink(fresh, idx) != 0) {
    ok = 0;
    e = errno;
  }
  qxunlink(fresh);
  // The data file goes too, so a failed build leaves no half of a pair behind.
  if (!ok) {
    qxunlink(dat);
    return Fail(e ? e : 5);
  }
  return isopen(path, -1, mode);
}

// After iqxenter every path runs on to iqxexit, whose second argument says whether to undo the
// changes; a return in between would skip that.
int isaddindex(int handle, KEY_DESC* k) {
  QXGUARD g;
  if (!k) return Fail(EBADARG);
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  int r = -1;
  if (!(f->mode & ISEXCLLOCK)) {
    iserrno = ENOTEXCL;
  } else if (iqxcheckkey(handle, k, 1, f->minlen, 0) != 0) {
    iserrno = EKEXISTS;
  } else if (f->nkeys >= QXKEYS) {
    iserrno = ETOOMANY;
  } else {
    unsigned char b[QXNODE];
    int64_t root = tqxnodecountgetnext(handle);
    EmptyLeaf(b);
    b[QXNODE - 2] = 0;
    if (iqxblockwrite(f, root, b) == 0) {
      // Append the description to the last key-description node.
      int64_t node = tqxdict(f, D_KEYNODE), last = node;
      int hops = 0;
      // Ends with node 0 at the chain's true end. A node left over means a failed read or too many
      // hops, and nothing is appended.
      while (node && hops++ <= QXKEYS && iqxblockread(f, node, b) == 0) {
        last = node;
        node = inl_ldquad(b + 2);
      }
      if (!node && iqxblockread(f, last, b) == 0) {
        int used = int(ldint(b)), len = DescLength(k);
        int ok = 0;
        // The last four bytes stay free of descriptions, as the marks at QXNODE - 3 and QXNODE - 2
        // lie there.
        if (used + len <= QXNODE - 4) {
          PutDesc(k, root, b + used);
          stint(used + len, b);
          ok = iqxblockwrite(f, last, b) == 0;
        } else {
          int64_t fresh = tqxnodecountgetnext(handle);
          unsigned char c[QXNODE];
          memset(c, 0, sizeof c);
          stint(10 + len, c);
          PutDesc(k, root, c + 10);
          c[QXNODE - 3] = 0xFF;
          c[QXNODE - 2] = 0x7E;
          inl_stquad(fresh, b + 2);
          // The new node is written before the old last node that points to it.
          ok = iqxblockwrite(f, fresh, c) == 0 && iqxblockwrite(f, last, b) == 0;
        }
        if (ok) {
          // The key joins the list before it is filled, because MakeKeysFromData finds its
          // description and root there.
          int key = f->nkeys;
          f->keys[key] = *k;
          f->keys[key].root = root;
          memset(&f->pos[key], 0, sizeof(TPOS));
          ++f->nkeys;
          stint(f->nkeys, f->dict + D_NKEYS);
          vqxdictchanged(f);
          k->root = root;
          if (MakeKeysFromData(handle, key) == 0) {
            r = 0;
          } else {
            // The file is put back as it was when the call ends; so is the key list.
            --f->nkeys;
            memset(&f->pos[key], 0, sizeof(TPOS));
            ++f->gen;
          }
        }
      } else if (node) {
        iserrno = EBADFILE;
      }
    }
  }
  if (iqxexit(handle, r != 0) != 0) r = -1;
  if (r != 0) f->keysstale = 1;  // the file was put back: its key list is read again
  return r;
}

int isdelindex(int handle, KEY_DESC* k) {
  QXGUARD g;
  if (!k) return Fail(EBADARG);
  if (iqxenter(handle, 1) != 0) return -1;
  RECFILE* f = psqxfile[handle];
  int r = -1;
  if (!(f->mode & ISEXCLLOCK)) {
    iserrno = ENOTEXCL;
  } else {
    KEY_DESC copy = *k;
    // iqxcheckkey gives the number of the matching key, negative when there is none. It works on a
    // copy, so the caller's description stays as passed.
    int i = iqxcheckkey(handle, &copy, 2, f->minlen, 0);
    if (i < 0) iserrno = EKEXISTS;
    else if (i == 0) iserrno = EPRIMKEY;
    else r = DropKey(f, i);
  }
  if (iqxexit(handle, r != 0) != 0) r = -1;
  if (r != 0) f->keysstale = 1;  // the file was put back: its key list is read again
  return r;
}
