// The record-file workload on SQLite: a WITHOUT ROWID table keyed by the
// record's key, with an index on the duplicate key.
#include <sqlite3.h>
#include "RecordsWorkload.h"

namespace {
using namespace recordsbench;

// Open compiles five statements once, before Run starts its clock, and the steps then only bind,
// step and reset them. A record is stored as three blobs: k is bytes 0 to 7, d is bytes 8 to 23
// and v is the remaining 104. Insert and Rewrite go through Bind and Step; Remove binds the key
// alone and shares Step.
struct Sqlite : Peer {
  sqlite3* db = nullptr;
  sqlite3_stmt *ins = nullptr, *get = nullptr, *scan = nullptr, *upd = nullptr, *del = nullptr;
  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // The order of the chain matters: a statement can be compiled only when the table it names
  // exists. CREATE TABLE fails if r is already there, so the folder must be a fresh one.
  bool Open(const std::string& dir) override {
    if (sqlite3_open((dir + "/s.db").c_str(), &db) != SQLITE_OK) return false;
    // As durable as ours: a rollback journal forced before the pages it
    // protects are overwritten, and every commit forced.
    return Exec("PRAGMA journal_mode=DELETE") && Exec("PRAGMA synchronous=FULL") &&
           Exec("CREATE TABLE r(k BLOB PRIMARY KEY, d BLOB NOT NULL, v BLOB NOT NULL) WITHOUT ROWID") &&
           Exec("CREATE INDEX rd ON r(d)") &&
           sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?1,?2,?3)", -1, &ins, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "SELECT k,d,v FROM r WHERE k=?1", -1, &get, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "SELECT k,d,v FROM r ORDER BY k", -1, &scan, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "UPDATE r SET d=?2, v=?3 WHERE k=?1", -1, &upd, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "DELETE FROM r WHERE k=?1", -1, &del, nullptr) == SQLITE_OK;
  }
  bool Begin() override { return Exec("BEGIN"); }
  bool Commit() override { return Exec("COMMIT"); }
  bool Bind(sqlite3_stmt* s, const unsigned char* rec) {
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so rec must stay unchanged
    // until the step is done. The numbered parameters mean the same in the INSERT and the UPDATE,
    // which lets one Bind serve both.
    return sqlite3_bind_blob(s, 1, rec, 8, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_bind_blob(s, 2, rec + 8, 16, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_bind_blob(s, 3, rec + 24, Size - 24, SQLITE_STATIC) == SQLITE_OK;
  }
  bool Step(sqlite3_stmt* s) {
    int r = sqlite3_step(s);
    sqlite3_reset(s);
    // An UPDATE or DELETE that matches no row also ends with SQLITE_DONE; the change count is what
    // turns a missing key into a failure.
    return r == SQLITE_DONE && sqlite3_changes(db) == 1;
  }
  bool Insert(const unsigned char* rec) override { return Bind(ins, rec) && Step(ins); }
  bool Read(const unsigned char* key, unsigned char* rec) override {
    sqlite3_bind_blob(get, 1, key, 8, SQLITE_STATIC);
    bool ok = sqlite3_step(get) == SQLITE_ROW;
    if (ok) {
      // Column pointers die at the next step or reset, so the blobs are copied out first.
      memcpy(rec, sqlite3_column_blob(get, 0), 8);
      memcpy(rec + 8, sqlite3_column_blob(get, 1), 16);
      memcpy(rec + 24, sqlite3_column_blob(get, 2), Size - 24);
    }
    sqlite3_reset(get);
    return ok;
  }
  long Scan() override {
    long n = 0;
    unsigned char rec[Size];
    // An error ends the loop just as the last row does; Run notices it because the count falls
    // short of n.
    while (sqlite3_step(scan) == SQLITE_ROW) {
      memcpy(rec, sqlite3_column_blob(scan, 0), 8);
      memcpy(rec + 24, sqlite3_column_blob(scan, 2), Size - 24);
      ++n;
    }
    sqlite3_reset(scan);
    return n;
  }
  bool Rewrite(const unsigned char* rec) override { return Bind(upd, rec) && Step(upd); }
  bool Remove(const unsigned char* key) override {
    sqlite3_bind_blob(del, 1, key, 8, SQLITE_STATIC);
    return Step(del);
  }
  void Close() override {
    // sqlite3_close refuses to close while statements are still open. Finalizing a null pointer
    // does nothing, so this also works when Open stopped halfway.
    for (sqlite3_stmt* s : {ins, get, scan, upd, del}) sqlite3_finalize(s);
    sqlite3_close(db);
    db = nullptr;
  }
};

void BM_Sqlite(benchmark::State& state) {
  Sqlite peer;
  Run(state, peer, "sqlite");
}
BENCHMARK(BM_Sqlite)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();
