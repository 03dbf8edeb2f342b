// The document repository on disk: stored bytes with their descriptors,
// aliases left by redirections, nothing kept of failed fetches, malformed
// aliases refused, and stored pages of a site outdated by its cookies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <list>
#include <string>

#include "FileBytes.h"
#include "TempDir.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "docs/DocumentRecord.h"
#include "net/Repository.h"

namespace {
// Gives the 32 signature bytes as text, the name under which the repository keeps an address in
// "nav/", "ref/" and "doc/". The length is passed explicitly, so no terminator is needed after
// them.
std::string Sig(const char* address) {
  WURI u;
  u.Configure(address, nullptr, 0);
  return std::string(reinterpret_cast<const char*>(u.signature.bytes), 32);
}

// Members are destroyed in reverse order, so the records and the repository go, with files they
// may hold open, before dir does. Keep dir declared first.
class RepositoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* f : {"nav", "ref", "doc"}) mkdir(dir.file(f).c_str(), 0700);
    std::u16string root = dir.file16("");
    repository.SetUbication(root.c_str());
  }
  // Lays out a record without touching the disk. Lookups pass format 0, so a FormatHtml seen
  // afterwards must have come from the stored descriptor.
  void Open(DCMT& d, const char* address, unsigned format = FormatHtml) {
    WURI u;
    u.Configure(address, nullptr, 0);
    d.Configure(u, format, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  }
  // Receives the bytes into the repository as the navigator does.
  int Store(DCMT& d, const std::string& bytes, short state, int64_t received = 1000) {
    // -1 keeps a failure to open apart from the 0 of CloseStorage, so a test that expects "nothing
    // kept" cannot pass because nothing was opened.
    if (!repository.OpenStorage(&d)) return -1;
    if (!bytes.empty()) d.storage.Write(bytes.data(), bytes.size());
    // State and time are set before closing because CloseStorage decides by them: DocumentComplete
    // with bytes is kept and gives 1, DocumentFailed or DocumentRequested gives 0.
    d.state = state;
    d.received = time_t(received);
    return repository.CloseStorage(&d);
  }
  // A new record of the picture the descriptor cases store.
  DCMT& fresh() {
    // A std::list leaves its elements in place as it grows, so the reference returned stays valid
    // when a later case adds another record.
    records.emplace_back();
    Open(records.back(), "http://example.org/picture.png");
    return records.back();
  }
  bool Exists(const std::string& name) {
    struct stat st;
    return stat(dir.file(name).c_str(), &st) == 0;
  }
  TempDir dir;
  RPST repository;
  std::list<DCMT> records;
  // A member rather than a local of the case that opens it, because it has to stay open while the
  // lookups after that case run.
  DCMT refetch;  // a refetch's record, left open
};

TEST_F(RepositoryTest, ARedirectedDocumentIsStoredUnderItsTargetWithAnAlias) {
  const char* a = "http://example.org/old";
  const char* b = "http://example.org/new/page.html";
  // Lies under the address that now redirects. Storing the target has to remove it, or the old
  // name would have both a copy and an alias.
  Save(dir.file("nav/" + Sig(a)), Bytes{'s', 't', 'a', 'l', 'e'});
  DCMT d;
  Open(d, b);
  WURI first;
  first.Configure(a, nullptr, 0);
  // The record's own address is the target b, while first holds the address asked for. From the
  // two the repository writes "ref/" plus a's signature, containing b's signature.
  d.first = first.entry;
  ASSERT_EQ(1, Store(d, "<p>hello</p>", DocumentComplete));
  EXPECT_EQ((Bytes{'<', 'p', '>', 'h', 'e', 'l', 'l', 'o', '<', '/', 'p', '>'}), Load(dir.file("nav/" + Sig(b))));
  EXPECT_FALSE(Exists("nav/" + Sig(a))) << "the stale copy under the old address is gone";
  Bytes alias = Load(dir.file("ref/" + Sig(a)));
  EXPECT_EQ(Sig(b), std::string(alias.begin(), alias.end()));

  // The descriptor as the archive reads it.
  ARCH arch;
  std::u16string descriptor = dir.file16("nav/" + Sig(b) + ".dsc");
  ASSERT_TRUE(arch.Open(descriptor.c_str(), 1));
  DCMT_DSCR read;
  // The parts are read in file order, stamp, descriptor, record, and && stops at the first that
  // fails, so a wrong stamp is not read on as a record.
  ASSERT_TRUE(arch.TransferStamp(Tag4("FDSC")) && arch.TransferDescriptor() && read.Serialize(arch));
  EXPECT_EQ(Sig(b), std::string(read.signature, 32));
  EXPECT_EQ(std::string(b), std::string(read.address.data, size_t(read.address.count)));
  EXPECT_EQ(FormatHtml, read.format);
  EXPECT_EQ(0, read.flags);
  EXPECT_FALSE(Exists("nav/" + Sig(b) + ".dsc.tmp"));

  DCMT found;
  Open(found, a, 0);
  // The record is opened for the old address with format 0. The lookup follows the alias and must
  // replace both, giving address b and FormatHtml.
  ASSERT_EQ(1, repository.FindStorage(Sig(a).c_str(), &found));
  EXPECT_EQ(dir.file16("nav/" + Sig(b)), std::u16string(found.storagePath.data, size_t(found.storagePath.count)));
  TEXT<char> now;
  found.address.LayFullAddress(now);
  EXPECT_EQ(std::string(b), std::string(now.data, size_t(now.count))) << "the descriptor restores the record";
  EXPECT_EQ(FormatHtml, found.format);
  // With a null record the lookup just answers whether a stored copy exists.
  EXPECT_EQ(1, repository.FindStorage(Sig(b).c_str(), nullptr));
  EXPECT_EQ(0, repository.FindStorage(Sig("http://example.org/none").c_str(), nullptr));
}

TEST_F(RepositoryTest, FailedOrEmptyFetchesLeaveNoFile) {
  struct Case {
    const char* address;
    std::string bytes;
    short state;
  } cases[] = {{"http://example.org/failed", "partial", DocumentFailed},
               {"http://example.org/cancelled", "partial", DocumentRequested},
               {"http://example.org/empty", "", DocumentComplete}};
  for (const Case& c : cases) {
    DCMT d;
    Open(d, c.address);
    EXPECT_EQ(0, Store(d, c.bytes, c.state)) << c.address;
    EXPECT_FALSE(Exists("nav/" + Sig(c.address))) << c.address;
    EXPECT_FALSE(Exists("nav/" + Sig(c.address) + ".dsc")) << c.address;
    // The path is emptied together with the removal, so the record does not go on naming a file
    // that is gone.
    EXPECT_TRUE(d.storagePath.IsEmpty());
  }
}

// The stored file on a full disk (a link to /dev/full): whether the bytes fail
// on their way or when the file is closed, nothing is recorded as complete.
TEST_F(RepositoryTest, BytesThatDidNotReachTheDiskAreNotRecorded) {
  struct Case {
    const char* address;
    size_t size;
  } cases[] = {{"http://example.org/small.png", 100}, {"http://example.org/large.png", 3 * ARCH_WRITE_BUFFER}};
  // Three times the write buffer cannot wait in it, so writing fails before the close, while the
  // small size can stay buffered until then. Both must end with 0.
  for (const Case& c : cases) {
    std::string stored = dir.file("nav/" + Sig(c.address));
    // The link stands at the name the repository will open, so its writes reach /dev/full, which
    // answers them with "no space left".
    ASSERT_EQ(0, symlink("/dev/full", stored.c_str()));
    DCMT d;
    Open(d, c.address, 0);
    EXPECT_EQ(0, Store(d, std::string(c.size, 'p'), DocumentComplete)) << c.address;
    struct stat st;
    // lstat looks at the link itself. Exists uses stat, which would follow the link and report on
    // /dev/full instead.
    EXPECT_NE(0, lstat(stored.c_str(), &st)) << c.address << ": the file is removed";
    EXPECT_FALSE(Exists("nav/" + Sig(c.address) + ".dsc")) << c.address;
    EXPECT_EQ(0, repository.FindStorage(Sig(c.address).c_str(), nullptr)) << c.address;
  }
}

// What lies under "nav/" counts as stored only with a readable descriptor
// beside it: a stray file, a fetch cut short, a refetch under way over an
// earlier copy and a descriptor left as its temporary are all fetched again.
TEST_F(RepositoryTest, OnlyAFileWithItsDescriptorCountsAsStored) {
  const char* address = "http://example.org/picture.png";
  const std::string file = "nav/" + Sig(address);
  const std::string alias = Sig("http://example.org/moved.png");
  // An alias holds the bare signature, so the four characters of "nav/" are skipped. It is laid
  // once and serves each case, as the loop does not remove it.
  Save(dir.file("ref/" + alias), Bytes(file.begin() + 4, file.end()));
  struct Case {
    const char* label;
    std::function<void()> lay;
    int found;
  } cases[] = {
      {"stray file", [&] { Save(dir.file(file), Bytes{'x'}); }, 0},
      {"stray file and temporary descriptor",
       [&] {
         Save(dir.file(file), Bytes{'x'});
         Save(dir.file(file + ".dsc.tmp"), Bytes{'C', 'S'});
       },
       0},
      {"unreadable descriptor",
       [&] {
         Save(dir.file(file), Bytes{'x'});
         Save(dir.file(file + ".dsc"), Bytes{'n', 'o'});
       },
       0},
      {"stored whole", [&] { ASSERT_EQ(1, Store(fresh(), "bytes", DocumentComplete)); }, 1},
      {"refetch under way",
       [&] {
         ASSERT_EQ(1, Store(fresh(), "bytes", DocumentComplete));
         Open(refetch, address);
         // Opening for a refetch must already make the complete copy laid just before count as
         // missing, since its bytes are being replaced.
         ASSERT_EQ(1, repository.OpenStorage(&refetch));
         refetch.storage.Write("half", 4);
       },
       0},
      {"refetch failed",
       [&] {
         ASSERT_EQ(1, Store(fresh(), "bytes", DocumentComplete));
         // A failed refetch does not bring the earlier copy back: the lookup finds nothing
         // afterwards.
         EXPECT_EQ(0, Store(fresh(), "half", DocumentFailed));
       },
       0},
  };
  for (Case& c : cases) {
    // Clears what the previous case left. Names that do not exist make unlink fail, which does not
    // matter here.
    for (const std::string& leftover : {file, file + ".dsc", file + ".dsc.tmp"}) unlink(dir.file(leftover).c_str());
    // A failed ASSERT inside the lambda returns from the lambda alone, so the lookups below still
    // run and report under the case's label.
    c.lay();
    EXPECT_EQ(c.found, repository.FindStorage(Sig(address).c_str(), nullptr)) << c.label;
    EXPECT_EQ(c.found, repository.FindStorage(alias.c_str(), nullptr)) << c.label << ", through an alias";
    DCMT d;
    Open(d, address, 0);
    EXPECT_EQ(c.found, repository.FindStorage(Sig(address).c_str(), &d)) << c.label;
    EXPECT_EQ(c.found == 1, !d.storagePath.IsEmpty()) << c.label;
    if (c.found) {
      EXPECT_EQ(FormatHtml, d.format) << c.label << ": the descriptor restores the record";
    }
    // Closes the file directly and not through CloseStorage, so the half-written refetch is not
    // settled as a fetch before the next case.
    if (refetch.storage.IsValid()) refetch.storage.Close();
  }
}

TEST_F(RepositoryTest, OnlyAnAliasOfOneSignatureIsFollowed) {
  const char* b = "http://example.org/b";
  DCMT d;
  Open(d, b);
  ASSERT_EQ(1, Store(d, "x", DocumentComplete));
  std::string a = Sig("http://example.org/a");
  struct Case {
    std::string content;
    int found;
  } cases[] = {{Sig(b), 1}, {Sig(b) + "\n", 0}, {Sig(b).substr(0, 31), 0}, {"../../../../../../../etc/passwd", 0},
               {std::string(32, 'G'), 0}};
  // The same alias is rewritten each round. One character too many, one too few, or 32 characters
  // that are no signature must all give 0, though b itself is stored.
  for (const Case& c : cases) {
    Save(dir.file("ref/" + a), Bytes(c.content.begin(), c.content.end()));
    EXPECT_EQ(c.found, repository.FindStorage(a.c_str(), nullptr)) << c.content;
  }
}

TEST_F(RepositoryTest, KeptCopiesServeDocumentsRestoredFromThePanel) {
  const char* address = "http://example.org/kept";
  // Laid without a descriptor: a copy in "doc/" is found by its name, provided the record carries
  // StateKept. The plain record gets 0 for the same signature.
  Save(dir.file("doc/" + Sig(address)), Bytes{'k'});
  DCMT plain, restored;
  Open(plain, address);
  Open(restored, address);
  restored.SetStateFlags(StateKept);
  EXPECT_EQ(0, repository.FindStorage(Sig(address).c_str(), &plain));
  ASSERT_EQ(1, repository.FindStorage(Sig(address).c_str(), &restored));
  EXPECT_EQ(dir.file16("doc/" + Sig(address)), std::u16string(restored.storagePath.data, size_t(restored.storagePath.count)));
}

TEST_F(RepositoryTest, ACookieOutdatesTheSitesEarlierPagesOnly) {
  struct Stored {
    const char* address;
    unsigned format;
    int64_t received;
    int found;
  } stored[] = {
      {"http://www.example.com/a.html", FormatHtml, 100, 0},
      {"http://www.example.com/docs/b.html", FormatHtml, 100, 0},
      {"http://www.example.com/picture.png", 0x20010001, 100, 1},
      {"http://www.example.com/later.html", FormatHtml, 500, 1},
      {"http://other.org/www.example.com", FormatHtml, 100, 1},
  };
  // All five are stored before the cookie comes. With the limit at 300, the two HTML pages of the
  // host received at 100 go out of date. The one received at 500 stays, as do the picture and the
  // page that has the host's name merely in its path.
  for (const Stored& s : stored) {
    DCMT d;
    Open(d, s.address, s.format);
    ASSERT_EQ(1, Store(d, "data", DocumentComplete, s.received));
  }
  EXPECT_EQ(1, repository.QueueKey("www.example.com/"));
  EXPECT_EQ(0, repository.QueueKey("www.example.com/")) << "pending once";
  EXPECT_EQ(1, repository.LayPendingCount());
  repository.DeprecateStorage("www.example.com/", 300);
  // Settle comes before the count and the lookups, which expect the queued key to be dealt with.
  repository.Settle();
  EXPECT_EQ(0, repository.LayPendingCount());
  for (const Stored& s : stored) {
    DCMT d;
    Open(d, s.address, 0);
    EXPECT_EQ(s.found, repository.FindStorage(Sig(s.address).c_str(), &d)) << s.address;
  }
}

// SetUbication is not called here, so each operation has to answer 0 instead of working on a path
// without a root.
TEST(RepositoryWithoutRoot, StoresAndFindsNothing) {
  RPST repository;
  DCMT d;
  WURI u;
  u.Configure("http://example.org/", nullptr, 0);
  d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(0, repository.OpenStorage(&d));
  EXPECT_EQ(0, repository.FindStorage(Sig("http://example.org/").c_str(), &d));
  EXPECT_EQ(0, repository.UpdateStorage(10));
  EXPECT_EQ(0, repository.FindStorage("", nullptr));
}
}  // namespace
