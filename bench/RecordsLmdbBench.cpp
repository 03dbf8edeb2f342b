// The record-file workload on LMDB: the records by key, and a duplicate-sorted
// table from the duplicate key to the record's key.
#include <lmdb.h>
#include "RecordsWorkload.h"

namespace {
using namespace recordsbench;

// Holds the records in two tables: main maps the 8-byte key to the whole record, dup maps the
// 16-byte duplicate key to the 8-byte key. LMDB does not tie the two together, so Insert, Rewrite
// and Remove keep them in step themselves, inside the transaction that Begin opened. Read and Scan
// each use a read-only transaction of their own and abort it, having nothing to commit.
struct Lmdb : Peer {
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi main = 0, dup = 0;
  bool Open(const std::string& dir) override {
    // Named tables need mdb_env_set_maxdbs before mdb_env_open. The map size, 8 GiB, is the
    // ceiling for the data.
    if (mdb_env_create(&env) || mdb_env_set_maxdbs(env, 4) || mdb_env_set_mapsize(env, size_t(8) << 30) ||
        mdb_env_open(env, dir.c_str(), 0, 0600))
      return false;
    MDB_txn* t;
    if (mdb_txn_begin(env, nullptr, 0, &t) || mdb_dbi_open(t, "main", MDB_CREATE, &main) ||
        mdb_dbi_open(t, "dup", MDB_CREATE | MDB_DUPSORT, &dup))
      return false;
    // The table handles can be used by later transactions only once this one has committed.
    return mdb_txn_commit(t) == 0;
  }
  bool Begin() override { return mdb_txn_begin(env, nullptr, 0, &txn) == 0; }
  bool Commit() override {
    int r = mdb_txn_commit(txn);
    txn = nullptr;
    return r == 0;
  }
  bool Insert(const unsigned char* rec) override {
    // MDB_NOOVERWRITE makes a repeated key fail instead of replacing the record and leaving its
    // old entry in dup.
    MDB_val k{8, (void*)rec}, v{Size, (void*)rec}, dk{16, (void*)(rec + 8)}, dv{8, (void*)rec};
    return mdb_put(txn, main, &k, &v, MDB_NOOVERWRITE) == 0 && mdb_put(txn, dup, &dk, &dv, 0) == 0;
  }
  bool Read(const unsigned char* key, unsigned char* rec) override {
    MDB_txn* t;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &t)) return false;
    MDB_val k{8, (void*)key}, v;
    bool ok = mdb_get(t, main, &k, &v) == 0 && v.mv_size == Size;
    // The value points into the map and is good only until the transaction ends, so the copy comes
    // before the abort.
    if (ok) memcpy(rec, v.mv_data, Size);
    mdb_txn_abort(t);
    return ok;
  }
  long Scan() override {
    MDB_txn* t;
    MDB_cursor* c;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &t) || mdb_cursor_open(t, main, &c)) return -1;
    MDB_val k, v;
    long n = 0;
    unsigned char rec[Size];
    for (int r = mdb_cursor_get(c, &k, &v, MDB_FIRST); r == 0; r = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      // Without the copy the cursor would only hand out pointers, and the payload would not be
      // read.
      memcpy(rec, v.mv_data, Size);
      ++n;
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
    return n;
  }
  bool Rewrite(const unsigned char* rec) override {
    MDB_val k{8, (void*)rec}, old;
    if (mdb_get(txn, main, &k, &old) != 0) return false;
    unsigned char before[Size];
    // A write may move or reuse the page that old points to, so the old record is saved before the
    // put.
    memcpy(before, old.mv_data, Size);
    MDB_val v{Size, (void*)rec};
    if (mdb_put(txn, main, &k, &v, 0) != 0) return false;
    // Run rewrites a record under the same number and changes only the payload, so there bytes 8
    // to 23 match and dup is left alone.
    if (memcmp(before + 8, rec + 8, 16) != 0) {
      MDB_val dk{16, before + 8}, dv{8, before}, nk{16, (void*)(rec + 8)}, nv{8, (void*)rec};
      if (mdb_del(txn, dup, &dk, &dv) != 0 || mdb_put(txn, dup, &nk, &nv, 0) != 0) return false;
    }
    return true;
  }
  bool Remove(const unsigned char* key) override {
    MDB_val k{8, (void*)key}, old;
    if (mdb_get(txn, main, &k, &old) != 0) return false;
    unsigned char before[Size];
    memcpy(before, old.mv_data, Size);
    MDB_val dk{16, before + 8}, dv{8, before};
    // About 100 records share a duplicate key, so dv names the one entry to delete; main has one
    // value per key and needs none.
    return mdb_del(txn, main, &k, nullptr) == 0 && mdb_del(txn, dup, &dk, &dv) == 0;
  }
  void Close() override {
    if (env) mdb_env_close(env);
    env = nullptr;
  }
};

void BM_Lmdb(benchmark::State& state) {
  Lmdb peer;
  Run(state, peer, "lmdb");
}
BENCHMARK(BM_Lmdb)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
