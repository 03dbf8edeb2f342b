// Random inserts, deletes, rewrites and reads checked against a multimap,
// across close and reopen.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include "RecordFixture.h"

namespace {
struct ModelCase {
  const char* name;
  unsigned char flags;  // key flags
  int variable;
  int keyspace;
  long ops;
};

class RecordModel : public ::testing::TestWithParam<ModelCase> {};

// Records: 8-byte key (bytes, blanks common), 4-byte serial, payload.
const int Len = 40;

void Fill(unsigned char* rec, const std::string& key, uint32_t serial) {
  memset(rec, 0, Len);
  memcpy(rec, key.data(), 8);
  stlong(int32_t(serial), rec + 8);
  for (int i = 12; i < Len; ++i) rec[i] = (unsigned char)(serial * 31 + i);
}

std::string KeyOf(std::mt19937& rng, int keyspace) {
  unsigned v = rng() % unsigned(keyspace);
  char buf[16];
  // Leading zeros and trailing blanks exercise both compressions.
  snprintf(buf, sizeof buf, "%05u", v);
  std::string s(buf);
  s.resize(8, ' ');
  return s;
}

using MODEL = std::multimap<std::string, std::pair<int64_t, uint32_t>>;  // key -> (row, serial)

// A random entry: at or after a random key, then a few steps into its group
// of equal keys, so that any entry of a group can be chosen (a walk from the
// start of a large map would cost more than the calls under test).
MODEL::iterator Pick(MODEL& model, std::mt19937& rng, int keyspace) {
  auto it = model.lower_bound(KeyOf(rng, keyspace));
  if (it == model.end()) it = model.begin();
  for (unsigned steps = rng() % 8; steps > 0 && std::next(it) != model.end() && std::next(it)->first == it->first; --steps)
    ++it;
  return it;
}

// VELUNOR_RECORD_MODEL_OPS scales the run (1,000,000 over the four cases for a
// soak run); the default keeps each case short under the sanitizers.
long Ops(long base) {
  const char* e = getenv("VELUNOR_RECORD_MODEL_OPS");
  return e && atol(e) > 0 ? atol(e) / 4 : base;
}

TEST_P(RecordModel, AgreesWithMultimap) {
  ModelCase c = GetParam();
  c.ops = Ops(c.ops);
  RecordTest t;
  KEY_DESC k = MakeKey({Part(0, 0, 8)}, c.flags);
  int mode = ISINOUT | ISMANULOCK | (c.variable ? ISVARLEN : 0);
  int h = isbuild(t.Path().c_str(), Len, 0, &k, mode);
  ASSERT_GE(h, 0) << iserrno;
  MODEL model;
  std::mt19937 rng(12345);
  unsigned char rec[Len + 300], got[0x8000];
  uint32_t serial = 0;
  bool dups = c.flags & 1;
  for (long op = 0; op < c.ops; ++op) {
    unsigned what = rng() % 10;
    if (what < 5 || model.empty()) {
      std::string key = KeyOf(rng, c.keyspace);
      Fill(rec, key, ++serial);
      int extra = c.variable ? int(rng() % 200) : 0;
      for (int i = 0; i < extra; ++i) rec[Len + i] = (unsigned char)(serial + i);
      isreclen = Len + extra;
      int r = iswrite(h, rec);
      if (!dups && model.count(key)) {
        ASSERT_EQ(r, -1);
        ASSERT_EQ(iserrno, EDUPL);
        continue;
      }
      ASSERT_EQ(r, 0) << op << " " << iserrno;
      model.emplace(key, std::make_pair(isrecnum, serial));
    } else if (what < 7) {
      auto it = Pick(model, rng, c.keyspace);
      ASSERT_EQ(isdelrec(h, it->second.first), 0) << op << " " << iserrno;
      model.erase(it);
    } else if (what < 8) {
      auto it = Pick(model, rng, c.keyspace);
      std::string key = rng() % 2 ? it->first : KeyOf(rng, c.keyspace);
      if (!dups && key != it->first && model.count(key)) continue;
      int64_t row = it->second.first;
      Fill(rec, key, ++serial);
      isreclen = Len + (c.variable ? int(rng() % 300) : 0);
      ASSERT_EQ(isrewrec(h, row, rec), 0) << op << " " << iserrno;
      if (key == it->first) {
        it->second.second = serial;
      } else {
        model.erase(it);
        model.emplace(key, std::make_pair(row, serial));
      }
    } else {
      std::string key = KeyOf(rng, c.keyspace);
      Fill(rec, key, 0);
      auto it = model.find(key);
      int r = isread(h, rec, ISEQUAL);
      if (it == model.end()) {
        ASSERT_EQ(r, -1);
        ASSERT_EQ(iserrno, ENOREC);
        continue;
      }
      ASSERT_EQ(r, 0) << op << " " << iserrno;
      ASSERT_EQ(uint32_t(ldlong(rec + 8)), it->second.second) << op;
      // The whole group of equal keys, in insertion order.
      auto range = model.equal_range(key);
      for (auto j = std::next(range.first); j != range.second; ++j) {
        ASSERT_EQ(isread(h, got, ISNEXT), 0) << op << " " << iserrno;
        ASSERT_EQ(uint32_t(ldlong(got + 8)), j->second.second) << op;
      }
    }
    if (op % (c.ops / 4) == c.ops / 4 - 1) {
      ASSERT_EQ(ischeck(h), 0) << op << " " << iserrno;
      ASSERT_EQ(isclose(h), 0);
      h = isopen(t.Path().c_str(), -1, mode);
      ASSERT_GE(h, 0) << iserrno;
    }
  }
  // A full ordered scan agrees with the model.
  ASSERT_EQ(isstart(h, 0, 0, nullptr, 0, ISFIRST), 0);
  for (auto& e : model) {
    ASSERT_EQ(isread(h, got, ISNEXT), 0) << iserrno;
    ASSERT_EQ(std::string((char*)got, 8), e.first);
    ASSERT_EQ(uint32_t(ldlong(got + 8)), e.second.second);
  }
  ASSERT_EQ(isread(h, got, ISNEXT), -1);
  ASSERT_EQ(ischeck(h), 0) << iserrno;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RecordModel,
    ::testing::Values(ModelCase{"UniquePlain", 0, 0, 20000, 80000}, ModelCase{"DuplicatesPlain", 1, 0, 1000, 60000},
                      ModelCase{"UniqueCompressed", 4 | 8, 1, 20000, 80000},
                      ModelCase{"DuplicatesCompressed", 1 | 2 | 4 | 8, 1, 1000, 60000}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });
}  // namespace
