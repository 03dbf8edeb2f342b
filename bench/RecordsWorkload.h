// The record-file benchmark's workload, shared by our record files and the
// peers (Berkeley DB, LMDB, SQLite): 1,000,000 records of 128 bytes with an
// 8-byte unique key and a 16-byte duplicate key, inserted in transactions of
// 1,000, then random reads, ordered scans, 10% rewrites and 10% deletes.
#pragma once
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

namespace recordsbench {
const int Size = 128;
const int Batch = 1000;
const int Scans = 5;

inline long Count() {
  const char* e = getenv("RECORDS_BENCH_COUNT");
  return e && atol(e) > 0 ? atol(e) : 1000000;
}

// Key i: 8 big-endian bytes of a scrambled i, so that inserts arrive in random order.
inline uint64_t KeyValue(long i) { return (uint64_t(i) * 0x9E3779B97F4A7C15ull) ^ 0x5555; }
inline void Key(long i, unsigned char* out) {
  uint64_t v = KeyValue(i);
  for (int b = 7; b >= 0; --b) {
    out[b] = (unsigned char)v;
    v >>= 8;
  }
}
// Record: key (0-7), duplicate key (8-23, one value per 100 records), payload.
inline void Record(long i, unsigned char* out, int version = 0) {
  Key(i, out);
  char group[32];
  snprintf(group, sizeof group, "group%011ld", i % (Count() / 100 + 1));
  memcpy(out + 8, group, 16);
  for (int b = 24; b < Size; ++b) out[b] = (unsigned char)(i + b + version);
}

inline std::vector<long> Shuffled(long n, unsigned seed) {
  std::vector<long> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v[size_t(i)] = i;
  std::mt19937 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

inline std::string Scratch(const char* name) {
  const char* base = getenv("RECORDS_BENCH_DIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/recbench-" + name + "-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

inline long long FolderSize(const std::string& dir) {
  long long total = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    std::string p = dir + "/" + e->d_name;
    if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  closedir(d);
  return total;
}

inline void RemoveFolder(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

// The steps a peer implements; each returns false on failure.
struct Peer {
  virtual ~Peer() {}
  virtual bool Open(const std::string& dir) = 0;
  virtual bool Begin() = 0;
  virtual bool Commit() = 0;
  virtual bool Insert(const unsigned char* rec) = 0;
  virtual bool Read(const unsigned char* key, unsigned char* rec) = 0;
  virtual long Scan() = 0;  // records visited in key order
  virtual bool Rewrite(const unsigned char* rec) = 0;
  virtual bool Remove(const unsigned char* key) = 0;
  virtual void Close() = 0;
};

inline double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Runs the whole workload once and reports operations per second per step.
inline void Run(benchmark::State& state, Peer& peer, const char* name) {
  for (auto _ : state) {
    long n = Count();
    std::string dir = Scratch(name);
    if (!peer.Open(dir)) {
      state.SkipWithError("open failed");
      return;
    }
    unsigned char rec[Size], got[Size + 64], key[8];
    auto t = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
      if (i % Batch == 0 && !peer.Begin()) return state.SkipWithError("begin failed");
      Record(i, rec);
      if (!peer.Insert(rec)) return state.SkipWithError("insert failed");
      if (i % Batch == Batch - 1 || i == n - 1)
        if (!peer.Commit()) return state.SkipWithError("commit failed");
    }
    state.counters["insert/s"] = double(n) / Seconds(t);
    std::vector<long> order = Shuffled(n, 1);
    t = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
      Key(order[size_t(i)], key);
      if (!peer.Read(key, got) || memcmp(got, key, 8) != 0) return state.SkipWithError("read failed");
    }
    state.counters["read/s"] = double(n) / Seconds(t);
    // A scan takes a fraction of a second: the median of several.
    std::vector<double> scans;
    for (int r = 0; r < Scans; ++r) {
      t = std::chrono::steady_clock::now();
      long seen = peer.Scan();
      if (seen != n) return state.SkipWithError("scan incomplete");
      scans.push_back(double(n) / Seconds(t));
    }
    std::sort(scans.begin(), scans.end());
    state.counters["scan/s"] = scans[scans.size() / 2];
    order = Shuffled(n, 2);
    long tenth = n / 10;
    t = std::chrono::steady_clock::now();
    for (long i = 0; i < tenth; ++i) {
      if (i % Batch == 0 && !peer.Begin()) return state.SkipWithError("begin failed");
      Record(order[size_t(i)], rec, 1);
      if (!peer.Rewrite(rec)) return state.SkipWithError("rewrite failed");
      if (i % Batch == Batch - 1 || i == tenth - 1)
        if (!peer.Commit()) return state.SkipWithError("commit failed");
    }
    state.counters["rewrite/s"] = double(tenth) / Seconds(t);
    t = std::chrono::steady_clock::now();
    for (long i = 0; i < tenth; ++i) {
      if (i % Batch == 0 && !peer.Begin()) return state.SkipWithError("begin failed");
      Key(order[size_t(n - 1 - i)], key);
      if (!peer.Remove(key)) return state.SkipWithError("delete failed");
      if (i % Batch == Batch - 1 || i == tenth - 1)
        if (!peer.Commit()) return state.SkipWithError("commit failed");
    }
    state.counters["delete/s"] = double(tenth) / Seconds(t);
    peer.Close();
    state.counters["file MB"] = double(FolderSize(dir)) / 1e6;
    RemoveFolder(dir);
  }
}
}  // namespace recordsbench
