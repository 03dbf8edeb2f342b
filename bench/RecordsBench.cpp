// The record-file workload on our record files.
#include "RecordsWorkload.h"
#include "iscalls.h"

namespace {
using namespace recordsbench;

// Works through a single handle that changes hands between steps. Open builds the file with both
// indexes and closes it again. Begin starts a transaction and opens the handle under its slot, and
// Insert, Rewrite and Remove use that handle until Commit sets it back to -1. Read and Scan,
// finding -1, open one with slot -1 instead and leave it open for later calls, until Begin or
// Close closes it.
struct Ours : Peer {
  std::string path;
  int handle = -1, slot = -1;
  int mode = ISINOUT | ISMANULOCK;
  explicit Ours(int extra) { mode |= extra; }
  bool Open(const std::string& dir) override {
    path = dir + "/r";
    KEY_DESC k;
    // Zeroing leaves parts[0].start at 0, so the unique key is bytes 0 to 7.
    memset(&k, 0, sizeof k);
    k.nparts = 1;
    k.parts[0].length = 8;
    int h = isbuild(path.c_str(), Size, 0, &k, ISINOUT | ISEXCLLOCK);
    if (h < 0) return false;
    KEY_DESC d;
    memset(&d, 0, sizeof d);
    d.flags = 1 | 2 | 4;
    d.nparts = 1;
    // Bytes 8 to 23, where Record puts the group text.
    d.parts[0].start = 8;
    d.parts[0].length = 16;
    if (isaddindex(h, &d) != 0) return false;
    isclose(h);
    return true;
  }
  bool Begin() override {
    Close();  // the reading handle
    slot = isbegin(path.c_str());
    handle = isopen(path.c_str(), slot, mode);
    return slot >= 0 && handle >= 0;
  }
  bool Commit() override {
    bool ok = iscommit(slot) == 0;  // closes the handle opened under it
    handle = -1;
    return ok;
  }
  bool Insert(const unsigned char* rec) override {
    isreclen = Size;
    return iswrite(handle, rec) == 0;
  }
  bool Read(const unsigned char* key, unsigned char* rec) override {
    if (handle < 0) handle = isopen(path.c_str(), -1, mode);
    // ISEQUAL looks for the key inside the record buffer, and the record found then fills that
    // same buffer.
    memcpy(rec, key, 8);
    return isread(handle, rec, ISEQUAL) == 0;
  }
  long Scan() override {
    unsigned char rec[Size];
    long n = 0;
    if (handle < 0) handle = isopen(path.c_str(), -1, mode);
    // Each scan goes back to the first record, since the handle still stands at the end of the
    // previous one.
    if (isstart(handle, 0, 0, nullptr, 0, ISFIRST) != 0) return -1;
    while (isread(handle, rec, ISNEXT) == 0) ++n;
    return n;
  }
  bool Rewrite(const unsigned char* rec) override {
    isreclen = Size;
    return isrewrite(handle, rec) == 0;
  }
  bool Remove(const unsigned char* key) override {
    unsigned char rec[Size] = {};
    memcpy(rec, key, 8);
    return isdelete(handle, rec) == 0;
  }
  void Close() override {
    if (handle >= 0) isclose(handle);
    handle = -1;
  }
};

// Shared opens: the dictionary is locked and read on every call, as by the
// cookie jar. Exclusive opens: one process owns the file.
void BM_RecordFiles(benchmark::State& state) {
  Ours peer(0);
  Run(state, peer, "records");
}
BENCHMARK(BM_RecordFiles)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RecordFilesExclusive(benchmark::State& state) {
  Ours peer(ISEXCLLOCK);
  Run(state, peer, "records-excl");
}
BENCHMARK(BM_RecordFilesExclusive)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
