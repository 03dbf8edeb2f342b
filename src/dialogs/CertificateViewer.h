// CRTF_FORM: the certificate viewer (form 26). Shows one DER certificate's
// subject, issuer, version, serial number, validity, SHA-1 fingerprint,
// public-key digest and signature as text; changes and returns nothing.
#pragma once
#include "widgets/Container.h"
#include "widgets/TextField.h"

class FREE_FONT;

// ASN.1 time types.
enum : int { Asn1UtcTime = 23, Asn1GeneralizedTime = 24 };

// Binds the cipher library's certificate functions; 1 when they are there.
int CipherReady();

class CRTF_FORM : public WDGT_MNGR {
public:
  enum { Rows = 9, SubjectRow = 0, IssuerRow, VersionRow, SerialRow, CreatedRow, ExpiresRow, DigestRow };
  FREE_FONT* value_font = nullptr;
  WDGT labels[Rows];
  WDGT values[7];
  TEXT_WDGT public_key;
  TEXT_WDGT signature;

  CRTF_FORM() = default;
  ~CRTF_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;

  // The display name of a one-line name: the common name (else the unit),
  // " - " and the organisation; empty without any of them.
  static void MakeName(const char* line, TEXT<char16_t>& out);
  // Two upper-case hexadecimal digits per byte, a line feed after every
  // sixteenth and a blank after the others.
  static void MakeDump(const unsigned char* bytes, long count, TEXT<char16_t>& out);
  // The day, month and year of an ASN.1 time (UTCTime or GeneralizedTime),
  // as they stand; empty for another type or a time too short.
  static void MakeDate(const unsigned char* time, long length, int type, TEXT<char16_t>& out);
  // Fills the rows from DER bytes; 0 when the cipher module is missing or
  // the bytes are not one certificate.
  int ShowCertificate(const unsigned char* der, long length);
};

WDGT_MNGR* MakeCertificateViewer();
