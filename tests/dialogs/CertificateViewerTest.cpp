// The certificate viewer: its text builders, generated certificates, and
// every CA certificate of the system checked against openssl's own reading.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "DialogKit.h"
#include "TempDir.h"
#include "dialogs/CertificateViewer.h"

namespace {

using namespace dlg;

std::string Compact(std::u16string s) {
  std::string out;
  for (char16_t c : s)
    if (c != u' ' && c != u'\n') out.push_back(char(c));
  return out;
}

struct Certificates : DIALOG_TEST {
  TempDir dir;
  // A certificate made by openssl, as DER bytes.
  std::string Make(const std::string& subject, const std::string& more = "") {
    std::string key = dir.file("k.pem"), pem = dir.file("c.pem"), der = dir.file("c.der");
    Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + pem + " -subj '" + subject +
        "' -days 30 " + more + " 2>/dev/null");
    Shell("openssl x509 -in " + pem + " -outform der -out " + der + " 2>/dev/null");
    return ReadFile(der);
  }
  CRTF_FORM* Show(const std::string& der) {
    TEXT<char> bytes;
    bytes.Load(der.data(), long(der.size()));
    VRNT v;
    v.Own(bytes);
    CRTF_FORM* f = Open<CRTF_FORM>(FormCertificate, v);
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
};

TEST_F(Certificates, NamesDumpsAndDates) {
  const struct {
    const char* line;
    const char16_t* name;
  } names[] = {{"/C=US/O=Org/CN=Name", u"Name - Org"}, {"/C=US/O=Org/OU=Unit", u"Unit - Org"},
               {"/C=US/CN=Name", u"Name"},             {"/O=Org", u" - Org"},
               {"/C=US", u""},                         {"/CN=a/OU=b/O=c/CN=d", u"a - c"}};
  TEXT<char16_t> out;
  for (const auto& n : names) {
    CRTF_FORM::MakeName(n.line, out);
    EXPECT_EQ(Str(out), n.name) << n.line;
  }
  const unsigned char five[] = {5};
  CRTF_FORM::MakeDump(five, 1, out);
  EXPECT_EQ(Str(out), u"05 ");
  unsigned char twenty[20];
  for (int i = 0; i < 20; ++i) twenty[i] = uint8_t(0xA0 + i);
  CRTF_FORM::MakeDump(twenty, 20, out);
  ASSERT_EQ(out.count, 60);
  EXPECT_EQ(out.data[47], u'\n');
  EXPECT_EQ(out.data[59], u' ');
  EXPECT_EQ(Str(out).substr(0, 6), u"A0 A1 ");
  const struct {
    const char* time;
    int type;
    const char16_t* date;
  } dates[] = {{"250131120000Z", Asn1UtcTime, u"31/01/25"},
               {"20500131120000Z", Asn1GeneralizedTime, u"31/01/2050"},
               {"2501", Asn1UtcTime, u""},
               {"205001", Asn1GeneralizedTime, u""},
               {"250131120000Z", 4, u""}};
  for (const auto& d : dates) {
    CRTF_FORM::MakeDate(reinterpret_cast<const unsigned char*>(d.time), long(strlen(d.time)), d.type, out);
    EXPECT_EQ(Str(out), d.date) << d.time;
  }
}

TEST_F(Certificates, AGeneratedCertificateFillsEveryRow) {
  std::string der = Make("/C=DE/O=Example Org/CN=example.test", "-set_serial 5");
  ASSERT_FALSE(der.empty()) << "openssl made no certificate";
  CRTF_FORM* f = Show(der);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Certificate Properties");
  EXPECT_EQ(Shown(f->values[CRTF_FORM::SubjectRow]), u"example.test - Example Org");
  EXPECT_EQ(Shown(f->values[CRTF_FORM::IssuerRow]), u"example.test - Example Org");
  EXPECT_EQ(Shown(f->values[CRTF_FORM::VersionRow]), u"2");
  EXPECT_EQ(Shown(f->values[CRTF_FORM::SerialRow]), u"05 ");
  EXPECT_EQ(Shown(f->values[CRTF_FORM::CreatedRow]).size(), 8u);
  EXPECT_EQ(f->values[CRTF_FORM::DigestRow].label.count, 60);
  EXPECT_EQ(f->public_key.text.count, 96);  // a SHA-256 digest
  EXPECT_EQ(f->signature.text.count, 256 * 3);
  // A unit without common name, and an organisation alone.
  f = Show(Make("/C=DE/O=Org/OU=Unit"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(f->values[CRTF_FORM::SubjectRow]), u"Unit - Org");
  f = Show(Make("/O=Org"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(f->values[CRTF_FORM::SubjectRow]), u" - Org");
}

TEST_F(Certificates, BytesThatAreNoCertificateShowLabelsOnly) {
  CRTF_FORM* f = Show(std::string("\x30\x82\x01\x00garbage", 11));
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f->values[i].label.count, 0) << i;
  EXPECT_EQ(f->signature.text.count, 0);
  f = Show("");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->values[0].label.count, 0);
}

// PEM to DER (the test's own Base64 reading).
std::string PemToDer(const std::string& pem) {
  size_t begin = pem.find("-----BEGIN CERTIFICATE-----"), end = pem.find("-----END CERTIFICATE-----");
  if (begin == std::string::npos || end == std::string::npos) return "";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = begin + 27; i < end; ++i) {
    char c = pem[i];
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue;
    buffer = buffer << 6 | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char(buffer >> bits & 0xFF));
    }
  }
  return out;
}

// Every row against `openssl x509 -noout -subject -issuer -serial -dates
// -fingerprint -sha1`, on the system's CA certificates.
TEST_F(Certificates, RowsAgreeWithOpensslOnTheSystemsAuthorities) {
  const std::string folder = "/usr/share/ca-certificates/mozilla/";
  DIR* d = opendir(folder.c_str());
  if (!d) GTEST_SKIP() << "no CA certificates";
  closedir(d);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Jan 31 12:00:00 2025 GMT" as the viewer may show it: two-digit years
  // (UTCTime) or four (GeneralizedTime, which some authorities use before 2050).
  auto dateAgrees = [&](const std::u16string& shown, const std::string& text) {
    std::istringstream in(text);
    std::string month, clock, year;
    int day = 0;
    in >> month >> day >> clock >> year;
    int m = 0;
    for (int i = 0; i < 12; ++i)
      if (month == months[i]) m = i + 1;
    char shortForm[16], longForm[16];
    snprintf(shortForm, sizeof shortForm, "%02d/%02d/%s", day, m, year.size() == 4 ? year.substr(2).c_str() : "");
    snprintf(longForm, sizeof longForm, "%02d/%02d/%s", day, m, year.c_str());
    std::string s = Narrow(shown);
    return (s == shortForm && year < "2050") || s == longForm;
  };
  // One run of openssl for all of them.
  std::string told = Shell("for f in " + folder +
                           "*.crt; do echo \"#FILE $f\"; openssl x509 -in \"$f\" -noout -serial -dates "
                           "-fingerprint -sha1 -nameopt compat -subject -issuer 2>/dev/null; done");
  std::map<std::string, std::map<std::string, std::string> > all;
  std::string current;
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#FILE ", 0) == 0) {
      current = line.substr(6);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos && !current.empty()) all[current][line.substr(0, eq)] = line.substr(eq + 1);
  }
  CRTF_FORM* f = Open<CRTF_FORM>(FormCertificate, VRNT());
  ASSERT_NE(f, nullptr);
  int total = 0, agreed = 0;
  std::string differences;
  for (auto& [path, fields] : all) {
    std::string der = PemToDer(ReadFile(path));
    if (der.empty()) continue;
    ++total;
    for (int i = 0; i < 7; ++i) f->values[i].SetLabel(u"", 0);
    ASSERT_EQ(f->ShowCertificate(reinterpret_cast<const unsigned char*>(der.data()), long(der.size())), 1) << path;
    std::string fingerprint = fields.count("SHA1 Fingerprint") ? fields["SHA1 Fingerprint"] : fields["sha1 Fingerprint"];
    std::string colonless;
    for (char c : fingerprint)
      if (c != ':') colonless.push_back(c);
    TEXT<char16_t> subject, issuer;
    CRTF_FORM::MakeName(fields["subject"].c_str(), subject);
    CRTF_FORM::MakeName(fields["issuer"].c_str(), issuer);
    bool same = Compact(Shown(f->values[CRTF_FORM::SerialRow])) == fields["serial"] &&
                dateAgrees(Shown(f->values[CRTF_FORM::CreatedRow]), fields["notBefore"]) &&
                dateAgrees(Shown(f->values[CRTF_FORM::ExpiresRow]), fields["notAfter"]) &&
                Compact(Shown(f->values[CRTF_FORM::DigestRow])) == colonless &&
                Shown(f->values[CRTF_FORM::SubjectRow]) == Str(subject) &&
                Shown(f->values[CRTF_FORM::IssuerRow]) == Str(issuer);
    if (same)
      ++agreed;
    else
      differences += path + "\n";
  }
  RecordProperty("agreed", agreed);
  RecordProperty("total", total);
  printf("certificate rows agree with openssl on %d of %d CA certificates\n", agreed, total);
  EXPECT_GT(total, 100);
  EXPECT_EQ(agreed, total) << differences;
}

}  // namespace
