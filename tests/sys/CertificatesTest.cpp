#include <gtest/gtest.h>

#include <sys/stat.h>
#include <set>

#include "SysTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "core/Signature.h"
#include "sys/Network.h"
#include "sys/System.h"

namespace {

// The payload is plain text, not a real certificate. That suffices because loading only decodes
// the block, so a test can look for "one" itself in the result.
std::string Block(const std::string& bytes) {
  TEXT<char> base64;
  EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()), base64);
  return "-----BEGIN CERTIFICATE-----\n" + std::string(base64.data) + "\n-----END CERTIFICATE-----\n";
}

std::string Bytes(const POOL<unsigned char>& p) { return std::string(reinterpret_cast<char*>(p.data), size_t(p.count)); }

// The callbacks are plain functions with no context argument, so their counts and the scripted
// answer live at file level and must be reset for each test.
int Questions = 0, Notices = 0, Answer = 0;
int Ask(const char16_t*, const char16_t*, WNDW_LSTN*) { ++Questions; return Answer; }
void Tell(const char16_t*, const char16_t*, WNDW_LSTN*) { ++Notices; }

// A certificate folder, the tool that names it and the library beside a
// stand-in executable folder.
class Certificates : public ::testing::Test {
protected:
  TempDir dir;
  ScopedEnv path{"PATH"};
  std::string ssl;
  // Stays false when libcrypto could not be linked, and the tests that need it then skip.
  bool library = false;
  void SetUp() override {
    // The space in the name shows that the path is taken whole from between the tool's quotes.
    ssl = dir.file("ssl dir");
    mkdir(ssl.c_str(), 0755);
    mkdir((ssl + "/certs").c_str(), 0755);
    mkdir(dir.file("bin").c_str(), 0755);
    WriteScript(dir.file("bin/openssl"), "echo 'OPENSSLDIR: \"" + ssl + "\"'");
    PrependPath(dir.file("bin"));
    mkdir(dir.file("exe").c_str(), 0755);
    library = LinkSystemLibrary(dir.file("exe"), "libcrypto", "libcrypto.so.");
    System.executableFolder = T(dir.file("exe") + "/");
    // Each test binds the library from its own folder, or finds none, and
    // counts its own questions and notices.
    SYST::ReleaseCertificateLibrary();
    Questions = Notices = Answer = 0;
    CertificateQuestion = nullptr;
    CertificateNotice = nullptr;
  }
};

}  // namespace

TEST_F(Certificates, LocationComesFromTheTool) {
  TEXT<char16_t> folder;
  ASSERT_EQ(SYST::GetCertificateLocation(folder), 1);
  EXPECT_EQ(Narrow(folder), ssl + "/");
  // With no quoted path in the tool's output and no library in the executable folder, the lookup
  // has to report 0.
  WriteScript(dir.file("bin/openssl"), "echo 'no quotes'");
  System.executableFolder = T(dir.file("nolib") + "/");
  EXPECT_EQ(SYST::GetCertificateLocation(folder), 0);
}

TEST_F(Certificates, LoadsTheBundleAndTheFirstBlockOfEachFile) {
  if (!library) GTEST_SKIP() << "no libcrypto";
  WriteFile(ssl + "/cert.pem", Block("one") + "garbage\n" + Block("two") + Block("three"));
  WriteFile(ssl + "/certs/a.pem", Block("a1") + Block("a2"));
  WriteFile(ssl + "/certs/B.PEM", Block("b1") + Block("b2"));
  WriteFile(ssl + "/certs/c.txt", Block("c1"));
  LIST<POOL<unsigned char> > list;
  ASSERT_EQ(SYST::LoadCertificates(list), 1);
  std::multiset<std::string> got;
  for (auto it = list.Top(); it; ++it) got.insert(Bytes(*it));
  // The bundle gives all three blocks despite the garbage between them, while a.pem and B.PEM give
  // only their first, so a2 and b2 are absent. The extension matches in either case, and c.txt is
  // passed over. A multiset ignores the order of loading but would still show a block loaded
  // twice.
  EXPECT_EQ(got, (std::multiset<std::string>{"one", "two", "three", "a1", "b1"}));
}

TEST_F(Certificates, WithoutTheLibraryNothingLoads) {
  // This has to come before the first load: SetUp released the library, so the next use binds from
  // this folder, which was never created.
  System.executableFolder = T(dir.file("nolib") + "/");
  WriteFile(ssl + "/cert.pem", Block("one"));
  LIST<POOL<unsigned char> > list;
  EXPECT_EQ(SYST::LoadCertificates(list), 0);
  CertificateNotice = Tell;
  Notices = 0;
  TEXT<char16_t> file = T(ssl + "/cert.pem");
  EXPECT_EQ(SYST::ImportCertificate(file, nullptr), 0);
  EXPECT_EQ(Notices, 1);
}

TEST_F(Certificates, ImportAsksBeforeReplacing) {
  if (!library) GTEST_SKIP() << "no libcrypto";
  CertificateQuestion = Ask;
  CertificateNotice = Tell;
  WriteFile(dir.file("plain.pem"), "no block here\n");
  TEXT<char16_t> plain = T(dir.file("plain.pem"));
  // A file without a certificate block is refused with one notice, and nothing is copied.
  EXPECT_EQ(SYST::ImportCertificate(plain, nullptr), 0);
  EXPECT_EQ(Notices, 1);
  EXPECT_FALSE(Exists(ssl + "/certs/plain.pem"));

  WriteFile(dir.file("mine.pem"), Block("new"));
  TEXT<char16_t> mine = T(dir.file("mine.pem"));
  EXPECT_EQ(SYST::ImportCertificate(mine, nullptr), 1);
  EXPECT_EQ(ReadFile(ssl + "/certs/mine.pem"), Block("new"));
  WriteFile(dir.file("mine.pem"), Block("newer"));
  WNDW_LSTN* owner = reinterpret_cast<WNDW_LSTN*>(&mine);  // only passed through
  Answer = 0;
  EXPECT_EQ(SYST::ImportCertificate(mine, owner), 0);
  // The count covers the whole test so far, so it also proves that the first import, which had
  // nothing to replace, asked no question.
  EXPECT_EQ(Questions, 1);
  EXPECT_EQ(ReadFile(ssl + "/certs/mine.pem"), Block("new"));
  EXPECT_EQ(SYST::ImportCertificate(mine, nullptr), 0);  // no owner: no
  Answer = 1;
  EXPECT_EQ(SYST::ImportCertificate(mine, owner), 1);
  EXPECT_EQ(ReadFile(ssl + "/certs/mine.pem"), Block("newer"));
}

TEST(Network, InterfaceRecordIsWholeOrEmpty) {
  NWIF record;
  // A value no failed search should leave behind, so the else branch proves that the record is
  // cleared and not merely left untouched.
  record.index = 99;
  if (SYST::FindNetworkInterface(record)) {
    EXPECT_TRUE(record.name.IsValid());
    EXPECT_GT(record.index, 0);
    EXPECT_TRUE(record.state == 1 || record.state == 3 || record.state == 5);
    // The loopback interface must not be the one reported. A machine without another interface
    // passes through the else branch.
    EXPECT_NE(std::string(record.name.data), "lo");
  } else {
    EXPECT_TRUE(record.name.IsEmpty());
    EXPECT_EQ(record.index, 0);
    EXPECT_EQ(record.state, 0);
  }
}
