// The certificate viewer (form 26).
#include "dialogs/CertificateViewer.h"

#include <cstring>
#include <string>

#include "HTCipher.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Turns one DER certificate into rows of text, using cipher library functions that are bound at
// run time. Configure lays out the nine rows and must run first; LoadFields then takes the bytes
// out of the form's value and hands them to ShowCertificate. That method parses them and passes
// the parts through MakeName, MakeDump or MakeDate into one reused text buffer, from which each
// row is set. A part the library does not deliver leaves its row as it was.
enum : int {
  LiteralCertificate = 403, LiteralSubject = 404, LiteralIssuer = 405, LiteralVersion = 406, LiteralSerial = 407,
  LiteralCreated = 275, LiteralExpires = 277, LiteralDigest = 408, LiteralPublicKey = 409, LiteralSignature = 410
};
enum : int {
  ViewerWidth = 400, ViewerHeight = 560, LabelX = 12, ValueX = 165, ValueWidth = 210, DumpHeight = 120,
  NameBuffer = 512, Sha1Length = 20, DigestLimit = 64, RowGap = 6
};
constexpr int CheckPurposeAny = -1;

// The text after a key up to the next '/' or the end; false without the key.
bool Part(const char* line, const char* key, std::string& out) {
  const char* at = strstr(line, key);
  if (!at) return false;
  at += strlen(key);
  const char* end = strchr(at, '/');
  out.assign(at, end ? size_t(end - at) : strlen(at));
  return true;
}

}  // namespace

int CipherReady() {
  // Once both flags are set the library is not attached again, so this is cheap to call before
  // every use.
  if (CipherFunctions.loaded && CipherFunctions.viewing) return 1;
  TEXT<char> folder;
  UNCD::EncodeFileName(System.executableFolder.data, System.executableFolder.count, folder);
  // The viewing flag is read after the attach, which may set it: a library that attaches without
  // the viewing functions still gives 0.
  return HTCipher_attach(folder.data ? folder.data : "") && CipherFunctions.viewing;
}

// Gives back the font granted in Configure, which asks for one only while value_font is null, so
// there is one grant to release.
CRTF_FORM::~CRTF_FORM() { ReleaseFontChain(value_font); }

void CRTF_FORM::MakeName(const char* line, TEXT<char16_t>& out) {
  out.Clear();
  if (!line) return;
  std::string name, organisation;
  // The unit is looked for only when there is no common name, because || stops at the first hit.
  bool named = Part(line, "/CN=", name) || Part(line, "/OU=", name);
  bool organised = Part(line, "/O=", organisation);
  if (!named && !organised) return;
  if (organised) name += " - " + organisation;
  out.Load(reinterpret_cast<const unsigned char*>(name.data()), long(name.size()));
}

void CRTF_FORM::MakeDump(const unsigned char* bytes, long count, TEXT<char16_t>& out) {
  static const char digits[] = "0123456789ABCDEF";
  out.Clear();
  // Each byte takes three characters: 0x3F becomes "3F" and a separator. Twenty bytes make a line
  // of sixteen, ended by a line feed, and a line of four that ends in a blank. A count of zero
  // leaves the text empty.
  for (long i = 0; i < count; ++i) {
    out.Append(char16_t(digits[bytes[i] >> 4]));
    out.Append(char16_t(digits[bytes[i] & 15]));
    out.Append((i + 1) % 16 == 0 ? u'\n' : u' ');
  }
}

void CRTF_FORM::MakeDate(const unsigned char* t, long length, int type, TEXT<char16_t>& out) {
  out.Clear();
  int yearDigits = type == Asn1UtcTime ? 2 : type == Asn1GeneralizedTime ? 4 : 0;
  // The year, month and day must all be there: 6 bytes for UTCTime, 8 for GeneralizedTime.
  // "230415" becomes "15/04/23" and "20230415" becomes "15/04/2023"; what follows the day is not
  // read.
  if (!yearDigits || !t || length < yearDigits + 4) return;
  const unsigned char* month = t + yearDigits;
  const unsigned char* day = month + 2;
  out.Append(char16_t(day[0])).Append(char16_t(day[1])).Append(u'/');
  out.Append(char16_t(month[0])).Append(char16_t(month[1])).Append(u'/');
  for (int i = 0; i < yearDigits; ++i) out.Append(char16_t(t[i]));
}

int CRTF_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralCertificate], 0);
  if (!value_font) value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 12, nullptr);
  SetArea(AREA(0, 0, ViewerWidth, ViewerHeight), 0);
  // In row order: the position here must match the row constants, because ShowCertificate fills
  // the rows by those.
  static const int literals[Rows] = {LiteralSubject, LiteralIssuer,  LiteralVersion,   LiteralSerial,   LiteralCreated,
                                     LiteralExpires, LiteralDigest,  LiteralPublicKey, LiteralSignature};
  int y = 12;
  for (int i = 0; i < Rows; ++i) {
    labels[i].Configure(0, Literals[literals[i]], VRNT(), this, WhFollower);
    AddMember(&labels[i], LabelX, y, 0, 0, 0);
    int height;
    if (i < 7) {
      values[i].Configure(0, nullptr, VRNT(), this, WhFollower);
      values[i].SetFont(value_font, 0);
      // The digest row is twice as high because a dump of 20 bytes breaks into two lines.
      height = i == DigestRow ? 40 : 20;
      AddMember(&values[i], ValueX, y, ValueWidth, height, 0);
    } else {
      // Rows 7 and 8 lie beyond the values array and use the two text fields, whose dumps can run
      // over many lines.
      TEXT_WDGT& t = i == 7 ? public_key : signature;
      t.Configure(0, nullptr, VRNT(), this, ThMultiLine | ThReadOnly);
      t.SetFont(value_font, 0);
      height = DumpHeight;
      AddMember(&t, ValueX, y, ValueWidth, height, 0);
    }
    y += height + RowGap;
  }
  return 1;
}

int CRTF_FORM::ShowCertificate(const unsigned char* der, long length) {
  if (!der || length <= 0 || !CipherReady()) return 0;
  CIPHER_FUNCTIONS& c = CipherFunctions;
  // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a copy.
  const unsigned char* cursor = der;
  x509_st* certificate = c.d2i_X509(nullptr, &cursor, length);
  if (!certificate) return 0;
  char line[NameBuffer];
  TEXT<char16_t> text;
  X509_name_st* names[2] = {c.X509_get_subject_name(certificate), c.X509_get_issuer_name(certificate)};
  for (int i = 0; i < 2; ++i)
    if (names[i]) {
      // Ending the buffer before and after the call means that MakeName finds a terminated string,
      // even if the library wrote nothing or filled it.
      line[0] = 0;
      c.X509_NAME_oneline(names[i], line, NameBuffer);
      line[NameBuffer - 1] = 0;
      MakeName(line, text);
      values[i].SetLabel(text.data ? text.data : u"", 0);
    }
  text.Format(u"%d", int(c.X509_get_version(certificate)));
  values[VersionRow].SetLabel(text.data, 0);
  if (const asn1_string_st* serial = c.X509_get_serialNumber(certificate)) {
    MakeDump(c.ASN1_STRING_get0_data(serial), c.ASN1_STRING_length(serial), text);
    values[SerialRow].SetLabel(text.data ? text.data : u"", 0);
  }
  const asn1_string_st* times[2] = {c.X509_get0_notBefore(certificate), c.X509_get0_notAfter(certificate)};
  // Relies on ExpiresRow following CreatedRow directly.
  for (int i = 0; i < 2; ++i)
    if (times[i]) {
      MakeDate(c.ASN1_STRING_get0_data(times[i]), c.ASN1_STRING_length(times[i]), c.ASN1_STRING_type(times[i]),
               text);
      values[CreatedRow + i].SetLabel(text.data ? text.data : u"", 0);
    }
  unsigned char digest[DigestLimit];
  unsigned int size = 0;
  // With purpose -1 no particular use is tested; the call makes the library read the certificate's
  // extensions. If that or the digest fails, the row stays unfilled.
  if (c.X509_check_purpose(certificate, CheckPurposeAny, 0) &&
      c.X509_digest(certificate, c.EVP_sha1(), digest, &size) && size == Sha1Length) {
    MakeDump(digest, Sha1Length, text);
    values[DigestRow].SetLabel(text.data, 0);
  }
  VRNT v;
  size = 0;
  // The row shows a SHA-256 digest of the key, not the key: 32 bytes, so two full lines.
  if (c.X509_pubkey_digest(certificate, c.EVP_sha256(), digest, &size) && size <= DigestLimit) {
    MakeDump(digest, long(size), text);
    public_key.SetValue(v.Assign(text), 0);
  }
  const asn1_string_st* bits = nullptr;
  c.X509_get0_signature(&bits, nullptr, certificate);
  if (bits) {
    MakeDump(c.ASN1_STRING_get0_data(bits), c.ASN1_STRING_length(bits), text);
    signature.SetValue(v.Assign(text), 0);
  }
  // The names, serial number, times and signature bits belong to the certificate, so it is freed
  // only after all of them have become text. A return added between the parse and this line would
  // have to free it too.
  c.X509_free(certificate);
  return 1;
}

void CRTF_FORM::LoadFields(unsigned phase) {
  if ((value.tag == VRNT::ByteText || value.tag == VRNT::LentByteText) && (value.flags & VRNT::Record) &&
      value.pointer) {
    // The value points at a text object, not at the bare bytes, so the length comes with it and
    // zero bytes inside the DER data do no harm.
    const TEXT<char>* bytes = static_cast<const TEXT<char>*>(value.pointer);
    ShowCertificate(reinterpret_cast<const unsigned char*>(bytes->data), bytes->count);
  }
  WDGT_MNGR::LoadFields(phase);
}

WDGT_MNGR* MakeCertificateViewer() { return new CRTF_FORM; }
