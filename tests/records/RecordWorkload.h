// A workload of transactions over one record file and a model of the rows
// its committed transactions leave, for the crash and fault tests.
// Records: id (key 0, unique), group (key 1, duplicates), value, and in a
// variable-length file a tail of up to 5,000 bytes that follows id and value.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <set>
#include "RecordFixture.h"

namespace records_workload {
const int L = 12;

struct ROW {
  int group;
  int value;
  bool operator==(const ROW& o) const { return group == o.group && value == o.value; }
};
using MODEL = std::map<int, ROW>;

struct FILE_SET {
  std::string path;  // base path of the record file
  std::string log;   // base path of the transaction logs, in the same folder
  bool var = false;
  int Mode() const { return ISINOUT | ISMANULOCK | (var ? ISVARLEN : 0); }
};

inline int Length(bool var, int id, int value) {
  return var ? L + int((unsigned(id) * 131u + unsigned(value) * 17u) % 5000u) : L;
}

inline std::vector<unsigned char> Record(bool var, int id, const ROW& r) {
  std::vector<unsigned char> rec(size_t(Length(var, id, r.value)));
  stlong(id, rec.data());
  stlong(r.group, rec.data() + 4);
  stlong(r.value, rec.data() + 8);
  for (size_t i = L; i < rec.size(); ++i) rec[i] = (unsigned char)(id * 7 + r.value + int(i));
  return rec;
}

inline bool Insert(const FILE_SET& s, int h, int id, const ROW& r) {
  std::vector<unsigned char> rec = Record(s.var, id, r);
  isreclen = int(rec.size());
  return iswrite(h, rec.data()) == 0;
}

inline bool Rewrite(const FILE_SET& s, int h, int id, const ROW& r) {
  std::vector<unsigned char> rec = Record(s.var, id, r);
  isreclen = int(rec.size());
  return isrewrite(h, rec.data()) == 0;
}

inline bool Delete(int h, int id) {
  unsigned char rec[L] = {};
  stlong(id, rec);
  return isdelete(h, rec) == 0;
}

// Transaction t's changes on `m`, the model before it: a row inserted,
// rewritten and deleted again (twice: one from the free list, one at the
// end), two rows kept, an old row deleted and another rewritten.
inline MODEL After(int t, const MODEL& m) {
  MODEL out = m;
  out[1000 * t + 2] = ROW{t % 5, t};
  out[1000 * t + 3] = ROW{t % 3, 2 * t};
  for (auto& [id, row] : m)
    if (id % 2 == t % 2 && id < 1000 * t) {
      out.erase(id);
      break;
    }
  if (!m.empty()) {
    auto last = m.rbegin();
    if (out.count(last->first)) out[last->first] = ROW{(last->second.group + 1) % 6, last->second.value + 1000};
  }
  return out;
}

// Makes transaction t's changes through handle h; false at the first failure.
inline bool Apply(const FILE_SET& s, int h, int t, const MODEL& m) {
  int a = 1000 * t + 1, d = 1000 * t + 4;
  if (!Insert(s, h, a, ROW{7, t}) || !Rewrite(s, h, a, ROW{8, t + 1}) || !Delete(h, a)) return false;
  if (!Insert(s, h, 1000 * t + 2, ROW{t % 5, t}) || !Insert(s, h, 1000 * t + 3, ROW{t % 3, 2 * t})) return false;
  for (auto& [id, row] : m)
    if (id % 2 == t % 2 && id < 1000 * t) {
      if (!Delete(h, id)) return false;
      break;
    }
  MODEL want = After(t, m);
  if (!m.empty() && want.count(m.rbegin()->first) && !Rewrite(s, h, m.rbegin()->first, want[m.rbegin()->first]))
    return false;
  return Insert(s, h, d, ROW{9, t}) && Delete(h, d);
}

// Runs transaction t and commits it (or rolls it back): 0, else the step
// that failed (1 begin, 2 open, 3 a change, 4 the end).
inline int Run(const FILE_SET& s, int t, const MODEL& m, bool commit) {
  int slot = isbegin(s.log.c_str());
  if (slot < 0) return 1;
  int h = isopen(s.path.c_str(), slot, s.Mode());
  if (h < 0) {
    isrollback(slot);
    return 2;
  }
  if (!Apply(s, h, t, m)) {
    isrollback(slot);
    return 3;
  }
  return (commit ? iscommit(slot) : isrollback(slot)) == 0 ? 0 : 4;
}

// Builds the file with both keys and rows 1 to 30 of which five are deleted
// again, so that the free list holds rows.
inline MODEL Build(const FILE_SET& s) {
  KEY_DESC k0 = MakeKey({Part(2, 0, 4)});
  int h = isbuild(s.path.c_str(), L, 0, &k0, s.Mode() | ISEXCLLOCK);
  EXPECT_GE(h, 0) << iserrno;
  KEY_DESC k1 = MakeKey({Part(2, 4, 4)}, 1 | 2);
  EXPECT_EQ(isaddindex(h, &k1), 0) << iserrno;
  EXPECT_EQ(isclose(h), 0);
  MODEL m;
  int slot = isbegin(s.log.c_str());
  h = isopen(s.path.c_str(), slot, s.Mode());
  for (int id = 1; id <= 30; ++id) {
    m[id] = ROW{id % 4, id};
    EXPECT_TRUE(Insert(s, h, id, m[id]));
  }
  EXPECT_EQ(iscommit(slot), 0);
  slot = isbegin(s.log.c_str());
  h = isopen(s.path.c_str(), slot, s.Mode());
  for (int id : {3, 9, 14, 20, 27}) {
    EXPECT_TRUE(Delete(h, id));
    m.erase(id);
  }
  EXPECT_EQ(iscommit(slot), 0);
  return m;
}

// The file through handle h holds exactly the rows of `m`, through both keys
// and in row order, and passes the consistency walk.
inline void Check(const FILE_SET& s, int h, const MODEL& m, const std::string& where) {
  ASSERT_EQ(ischeck(h), 0) << where << ": " << iserrno;
  std::vector<unsigned char> rec(40000);
  MODEL seen;
  ASSERT_EQ(isstart(h, 0, 0, nullptr, 0, ISFIRST), 0) << where;
  while (isread(h, rec.data(), ISNEXT) == 0) {
    int id = ldlong(rec.data());
    ROW r{ldlong(rec.data() + 4), ldlong(rec.data() + 8)};
    ASSERT_FALSE(seen.count(id)) << where << ": id " << id << " twice";
    seen[id] = r;
    std::vector<unsigned char> want = Record(s.var, id, r);
    ASSERT_EQ(isreclen, int(want.size())) << where << ": id " << id;
    ASSERT_EQ(memcmp(rec.data(), want.data(), want.size()), 0) << where << ": id " << id;
  }
  ASSERT_EQ(seen, m) << where;
  std::multiset<int> bygroup;
  ASSERT_EQ(isstart(h, 1, 0, nullptr, 0, ISFIRST), 0) << where;
  while (isread(h, rec.data(), ISNEXT) == 0) bygroup.insert(ldlong(rec.data()));
  std::multiset<int> ids;
  for (auto& [id, row] : m) ids.insert(id);
  ASSERT_EQ(bygroup, ids) << where << ": through the group key";
  size_t rows = 0;
  ASSERT_EQ(isstart(h, -1, 0, nullptr, 0, ISFIRST), 0) << where;
  while (isread(h, rec.data(), ISNEXT) == 0) ++rows;
  ASSERT_EQ(rows, m.size()) << where << ": in row order";
}

// Opens the file (rolling back what dead writers left), checks it against
// `m`, then makes three more commits from transaction t on and checks again.
inline void RecoverAndGoOn(const FILE_SET& s, MODEL m, int t, const std::string& where) {
  int h = isopen(s.path.c_str(), -1, s.Mode());
  ASSERT_GE(h, 0) << where << ": " << iserrno;
  ASSERT_NO_FATAL_FAILURE(Check(s, h, m, where + ", recovered"));
  for (int i = 0; i < 3; ++i, ++t) {
    ASSERT_EQ(Run(s, t, m, true), 0) << where << ": commit " << i << " " << iserrno;
    m = After(t, m);
  }
  ASSERT_NO_FATAL_FAILURE(Check(s, h, m, where + ", three commits later"));
  ASSERT_EQ(isclose(h), 0);
}

// A copy of the file pair in a fresh folder.
inline FILE_SET CopyTo(const FILE_SET& from, const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  FILE_SET to = from;
  to.path = dir + "/r";
  to.log = dir + "/tx";
  for (const char* ext : {".dat", ".idx"})
    std::filesystem::copy_file(from.path + ext, to.path + ext);
  return to;
}

// How a child process ended: 'k' killed, 'e' exited 0, else 'x'.
inline char Ended(pid_t pid, int* code = nullptr) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 'x';
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return 'k';
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 'e' : 'x';
}
}  // namespace records_workload
