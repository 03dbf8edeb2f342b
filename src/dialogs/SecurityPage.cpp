// The Security page: the trusted certificates (the system's and those the
// user imported), an import into the user's own trust folder and the viewer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "HTCipher.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "dialogs/CertificateViewer.h"
#include "dialogs/DialogIds.h"
#include "dialogs/PreferencePages.h"
#include "forms/Form.h"
#include "sys/System.h"

namespace {
enum : int { LiteralCertificates = 624, LiteralImport = 12 };
enum : int { NameBuffer = 512, PemLine = 64, ImportLimit = 0xFFFFFF, SslServerPurpose = 2 };
enum : uint32_t { ListFlags = 0x80000, ImportFlags = 0x40000, SelectorFlags = 0x44000 };
constexpr uint32_t NoBlock = 0x80000000u;

// Fails on an empty path, on a name that can't be encoded and on an empty result, so a caller that
// gets true holds a usable file name.
bool Encode(const TEXT<char16_t>& path, TEXT<char>& out) {
  return path.count && UNCD::EncodeFileName(path.data, path.count, out) && out.count;
}

// The first PEM block of a file when it is a certificate: its DER bytes.
bool ReadCertificateBlock(const TEXT<char>& file, TEXT<unsigned char>& der) {
  struct stat st;
  // The type is checked before the file is opened, since opening a named pipe for reading could
  // block. A file of exactly 0xFFFFFF bytes still passes; one byte more is refused.
  if (stat(file.data, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > ImportLimit) return false;
  CIPHER_FUNCTIONS& c = CipherFunctions;
  FILE* f = fopen(file.data, "re");
  if (!f) return false;
  bool found = false;
  // The 0 tells the BIO not to close the stream. BIO_free therefore leaves f open, and the fclose
  // below is the one that closes it.
  if (bio_st* bio = c.BIO_new_fp(f, 0)) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // On success the three buffers belong to the caller, so they are freed whether or not the
    // block is a certificate. der is filled before data is released.
    if (c.PEM_read_bio(bio, &name, &header, &data, &length)) {
      found = name && strcmp(name, "CERTIFICATE") == 0 && data && length > 0;
      if (found) der.Load(data, length);
      c.CRYPTO_free(name, __FILE__, __LINE__);
      c.CRYPTO_free(header, __FILE__, __LINE__);
      c.CRYPTO_free(data, __FILE__, __LINE__);
    }
    c.BIO_free(bio);
  }
  fclose(f);
  return found;
}

// A certificate that may sign others (a CA).
bool IsAuthority(const TEXT<unsigned char>& der) {
  CIPHER_FUNCTIONS& c = CipherFunctions;
  // d2i_X509 moves the pointer it is given past what it parsed, so it gets a copy of der.data. The
  // comparison with the end below refuses bytes trailing the certificate.
  const unsigned char* p = der.data;
  x509_st* certificate = c.d2i_X509(nullptr, &p, long(der.count));
  if (!certificate) return false;
  // The last argument, 1, asks about use as a CA. The answer can be a positive number other than
  // 1, and -1 on error, hence the test for greater than 0.
  bool authority = p == der.data + der.count && c.X509_get_subject_name(certificate) &&
                   c.X509_check_purpose(certificate, SslServerPurpose, 1) > 0;
  c.X509_free(certificate);
  return authority;
}

// Three bytes become four characters of six bits each, and '=' fills up a short last group. A
// single last byte 0x4D makes n 0x4D0000, whose first two groups are 19 and 16: "TQ==".
void Pem(const TEXT<unsigned char>& der, TEXT<char>& out) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out = "-----BEGIN CERTIFICATE-----\n";
  long column = 0;
  for (long i = 0; i < der.count; i += 3) {
    unsigned n = unsigned(der.data[i]) << 16;
    if (i + 1 < der.count) n |= unsigned(der.data[i + 1]) << 8;
    if (i + 2 < der.count) n |= der.data[i + 2];
    out.Append(int(digits[n >> 18 & 63])).Append(int(digits[n >> 12 & 63]));
    out.Append(i + 1 < der.count ? int(digits[n >> 6 & 63]) : '=');
    out.Append(i + 2 < der.count ? int(digits[n & 63]) : '=');
    // 48 bytes fill a line of 64 characters. The column goes back to 0, so the check after the
    // loop adds a line break only when the last line is a partial one.
    if ((column += 4) == PemLine) {
      out.Append('\n');
      column = 0;
    }
  }
  if (column) out.Append('\n');
  out.Append("-----END CERTIFICATE-----\n");
}

// Writes the file whole, readable by the user only, then puts it in place.
bool WritePrivately(const TEXT<char>& target, const TEXT<char>& contents) {
  TEXT<char> partial(target);
  partial.Append(".part");
  // A partial file left by an interrupted run would make the O_EXCL open below fail.
  unlink(partial.data);
  int fd = open(partial.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  long done = 0;
  // write may take fewer bytes than asked, so it is repeated from where it stopped.
  while (done < contents.count) {
    ssize_t n = write(fd, contents.data + done, size_t(contents.count - done));
    if (n <= 0) break;
    done += n;
  }
  // The data is flushed to disk before the rename, so that after a crash the final name doesn't
  // stand for a file whose contents were never written.
  bool ok = done == contents.count && fsync(fd) == 0;
  // close comes first in the expression so that it runs even when writing failed; with ok in front
  // the descriptor would leak.
  ok = close(fd) == 0 && ok;
  // The rename replaces an existing target in one step. On any failure before it the old target is
  // untouched and only the partial file is removed.
  if (ok) ok = rename(partial.data, target.data) == 0;
  if (!ok) unlink(partial.data);
  return ok;
}
}  // namespace

SCRT_CLST::~SCRT_CLST() { CloseConsultants(); }

void SCRT_CLST::Build() {
  frame.Configure(0, Literals[LiteralCertificates], VRNT(), this, 0);
  AddMember(&frame, 0, 0, PageWidth, PageHeight, 0);
  list.Configure(PrefCertificates, nullptr, VRNT(), this, ListFlags);
  AddMember(&list, 12, 35, 566, 323, 0);
  import_button.Configure(PrefImport, Literals[LiteralImport], VRNT(), this, ImportFlags);
  AddMember(&import_button, 12, 35 + 323 + 12, 125, 30, 0);
}

void SCRT_CLST::LoadFields(unsigned phase) {
  quiet_ = true;
  LoadCertificates();
  quiet_ = false;
  WDGT_MNGR::LoadFields(phase);
}

// Collects the DER blocks anew, first from the certificates seam and then from the user's trust
// folder, and lists one row per parsed subject. The row's value is the block's uid, which Follow
// looks up for the viewer. Blocks that don't parse get no row.
void SCRT_CLST::LoadCertificates() {
  if (!CipherReady()) return;
  blocks.Erase();
  PreferenceSeams.certificates(blocks);
  TEXT<char16_t> trusted;
  Global.LayTrustFolder(trusted);
  if (trusted.count) SYST::LoadCertificateFolder(trusted.data, blocks);
  if (!blocks.IsValid()) return;
  list.ClearOptions();
  CIPHER_FUNCTIONS& c = CipherFunctions;
  for (auto it = blocks.Top(); it; ++it) {
    const unsigned char* p = it->data;
    x509_st* certificate = c.d2i_X509(nullptr, &p, long(it->count));
    if (!certificate) continue;
    if (X509_name_st* subject = c.X509_get_subject_name(certificate)) {
      char line[NameBuffer] = {0};
      TEXT<char16_t> name;
      // The subject is cut to fit the 512 bytes of the line, and a failed conversion passes null
      // on to MakeName.
      CRTF_FORM::MakeName(c.X509_NAME_oneline(subject, line, NameBuffer) ? line : nullptr, name);
      VRNT v;
      list.InsertOption(name.count ? name.data : u"", v.SetQuad(it.Uid()), nullptr, -1, 0, 0);
    }
    c.X509_free(certificate);
  }
}

// Gives 1 only when the certificate has been written. A file, name or folder that fails the first
// test brings up a notice; a declined overwrite or a failed write gives 0 without one.
int SCRT_CLST::Import(const TEXT<char16_t>& path) {
  TEXT<char> file;
  TEXT<unsigned char> der;
  TEXT<char16_t> folder;
  Global.LayTrustFolder(folder);
  // Without a slash the result is -1, and the name then starts at 0 and takes in the whole path.
  long slash = path.FindLast('/');
  TEXT<char16_t> name(path.data + slash + 1, path.count - slash - 1);
  // The order counts: CipherReady comes before the steps that call CipherFunctions, and der is
  // filled before IsAuthority reads it. A name starting with a dot is refused, which covers "..".
  if (!CipherReady() || !Encode(path, file) || !ReadCertificateBlock(file, der) || !IsAuthority(der) ||
      !folder.count || name.IsEmpty() || name.data[0] == '.') {
    PreferenceSeams.notice(Literals[LiteralFormatInvalid], path.data, LayView());
    return 0;
  }
  long dot = name.FindLast('.');
  // "ca.pem" keeps its name and "ca.crt" becomes "ca.crt.pem".
  if (dot < 0 || !name.Matches(u".pem", dot, name.count - dot)) name.Append(u".pem");
  TEXT<char16_t> target(folder);
  target.Append(name);
  TEXT<char> encodedFolder, encodedTarget, contents;
  if (!Encode(folder, encodedFolder) || !Encode(target, encodedTarget)) return 0;
  // The data folder's "net/" and its "certs/".
  TEXT<char> net(encodedFolder.data, encodedFolder.count - long(strlen("certs/")));
  // mkdir makes one level at a time, so the outer folder comes first. The results are ignored
  // because the folders usually exist; a folder that is really missing makes WritePrivately fail.
  mkdir(net.data, 0700);
  mkdir(encodedFolder.data, 0700);
  struct stat st;
  // lstat doesn't follow links, so a link whose target is gone also counts as existing and brings
  // up the question.
  if (lstat(encodedTarget.data, &st) == 0) {
    TEXT<char16_t> question;
    question.Format(u"%ls\n\n\r%ls", Literals[LiteralOverwriteCertificate], target.data);
    if (PreferenceSeams.confirm(question.data, LayView()) != 1) return 0;
  }
  Pem(der, contents);
  return WritePrivately(encodedTarget, contents) ? 1 : 0;
}

void SCRT_CLST::Follow(WDGT*, unsigned wid, VRNT const& v, unsigned code) {
  if (wid == PrefImport && (code & WnClick)) {
    VRNT filter;
    filter.SetUnits(u"*.pem");
    // The chosen path comes back to OnFormResult under PrefImportResult.
    PreferenceSeams.run(FormFileManager, Literals[LiteralImportCertificate], filter, LayView(), this,
                        PrefImportResult, SelectorFlags);
  } else if (wid == PrefCertificates && (code & WnActivate) && v.tag == VRNT::Quad && unsigned(v) != NoBlock) {
    // The uid is looked up again because LoadCertificates may have refilled blocks since; one that
    // isn't found opens nothing.
    auto it = blocks.FindItem(unsigned(v));
    if (!it) return;
    TEXT<char> bytes;
    bytes.Load(reinterpret_cast<const char*>(it->data), long(it->count));
    VRNT der;
    der.Own(bytes);
    PreferenceSeams.run(FormCertificate, nullptr, der, LayView(), this, 0, 0);
  }
}

void SCRT_CLST::OnFormResult(unsigned code, VRNT const& v, unsigned bits) {
  VIEW_CLNT::OnFormResult(code, v, bits);
  if (code != PrefImportResult || !(bits & CbAccepted)) return;
  TEXT<char16_t> path;
  path.Load(v);
  if (path.IsEmpty() || !Import(path)) return;
  LoadCertificates();
  Global.lock.On();
  // Only the flag is raised here. The engine hears of the new certificate when AfterDump publishes
  // the settings.
  Global.changeFlags[GLBL_DATA::CertificatesChanged] = 1;
  Global.lock.Off();
  update |= WuRedraw;
  Refresh(WfRender);
}

void SCRT_CLST::AfterDump() {
  Global.lock.On();
  bool changed = Global.changeFlags[GLBL_DATA::CertificatesChanged] != 0;
  // The lock is released before publishing, since PublishNetworkSettings takes the same lock
  // itself. That call also clears the flag when it runs with start false.
  Global.lock.Off();
  if (changed) PublishNetworkSettings(PreferencesNetwork());
}
