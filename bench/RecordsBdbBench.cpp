// The record-file workload on Berkeley DB: a transactional B-tree of the
// records with an associated secondary B-tree (duplicates) on the duplicate key.
#include <db.h>
#include "RecordsWorkload.h"

namespace {
using namespace recordsbench;

// Berkeley DB calls this for writes to the main tree. The key is bytes 8 to 23 of the record,
// pointed to in place, so nothing is allocated or freed.
int SecondaryKey(DB*, const DBT*, const DBT* data, DBT* result) {
  memset(result, 0, sizeof *result);
  result->data = (unsigned char*)data->data + 8;
  result->size = 16;
  return 0;
}

struct Bdb : Peer {
  DB_ENV* env = nullptr;
  DB *main = nullptr, *dup = nullptr;
  DB_TXN* txn = nullptr;
  static DBT Dbt(const void* p, unsigned n) {
    DBT d;
    memset(&d, 0, sizeof d);
    d.data = (void*)p;
    d.size = n;
    return d;
  }
  bool Open(const std::string& dir) override {
    if (db_env_create(&env, 0) != 0) return false;
    env->set_cachesize(env, 0, 256 << 20, 1);
    if (env->open(env, dir.c_str(), DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK, 0600) != 0)
      return false;
    if (db_create(&main, env, 0) != 0 || db_create(&dup, env, 0) != 0) return false;
    // Must be set before the open; without it two records could not share a duplicate key.
    dup->set_flags(dup, DB_DUPSORT);
    // Both trees must be open before they are tied; from then on writes to main keep dup in step.
    return main->open(main, nullptr, "main.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0600) == 0 &&
           dup->open(dup, nullptr, "dup.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0600) == 0 &&
           main->associate(main, nullptr, dup, SecondaryKey, DB_AUTO_COMMIT) == 0;
  }
  bool Begin() override { return env->txn_begin(env, nullptr, &txn, 0) == 0; }
  bool Commit() override {
    // The handle is gone whether or not the commit succeeds, so it is cleared either way.
    int r = txn->commit(txn, 0);
    txn = nullptr;
    return r == 0;
  }
  bool Insert(const unsigned char* rec) override {
    DBT k = Dbt(rec, 8), v = Dbt(rec, Size);
    // With this flag a key already present gives false; Rewrite passes 0 and replaces the record.
    return main->put(main, txn, &k, &v, DB_NOOVERWRITE) == 0;
  }
  bool Read(const unsigned char* key, unsigned char* rec) override {
    DBT k = Dbt(key, 8), v = Dbt(rec, Size);
    v.ulen = Size;
    // The record is copied into the caller's Size bytes; a longer one would fail.
    v.flags = DB_DBT_USERMEM;
    return main->get(main, nullptr, &k, &v, 0) == 0;
  }
  long Scan() override {
    DBC* c;
    if (main->cursor(main, nullptr, &c, 0) != 0) return -1;
    unsigned char kb[8], vb[Size];
    DBT k = Dbt(kb, 8), v = Dbt(vb, Size);
    k.ulen = 8;
    k.flags = DB_DBT_USERMEM;
    v.ulen = Size;
    v.flags = DB_DBT_USERMEM;
    long n = 0;
    while (c->get(c, &k, &v, DB_NEXT) == 0) ++n;
    c->close(c);
    return n;
  }
  bool Rewrite(const unsigned char* rec) override {
    DBT k = Dbt(rec, 8), v = Dbt(rec, Size);
    return main->put(main, txn, &k, &v, 0) == 0;
  }
  bool Remove(const unsigned char* key) override {
    DBT k = Dbt(key, 8);
    // The secondary entry goes with the record; an absent key gives false.
    return main->del(main, txn, &k, 0) == 0;
  }
  void Close() override {
    // The secondary goes before its primary and the environment last. The null checks cover an
    // Open that stopped half way, and clearing the handles makes a second call do nothing.
    if (dup) dup->close(dup, 0);
    if (main) main->close(main, 0);
    if (env) env->close(env, 0);
    dup = main = nullptr;
    env = nullptr;
  }
};

void BM_BerkeleyDb(benchmark::State& state) {
  Bdb peer;
  Run(state, peer, "bdb");
}
BENCHMARK(BM_BerkeleyDb)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
