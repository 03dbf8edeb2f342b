// Certificates made at run time for TLS tests: a test CA, a good leaf for
// "localhost", an expired one, one for another name and a self-signed one.
#pragma once
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test_certificates {

inline EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  ASSERT_NE(extension, nullptr);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `name`, signed by the issuer (itself when null), valid
// from `from` to `to` seconds around now.
inline X509* NewCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                            long from = -3600, long to = 86400) {
  static long serial = 1;
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), to);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : cert;
  if (ca) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    std::string san = std::string("DNS:") + name;
    AddExtension(cert, signer, NID_subject_alt_name, san.c_str());
  }
  X509_sign(cert, issuer ? issuerKey : key, EVP_sha256());
  return cert;
}

struct CERTIFICATES {
  EVP_PKEY* caKey = NewKey();
  X509* ca = NewCertificate(caKey, "Norvak Test CA", nullptr, nullptr, true);
  EVP_PKEY* key = NewKey();
  X509* good = NewCertificate(key, "localhost", ca, caKey, false);
  X509* expired = NewCertificate(key, "localhost", ca, caKey, false, -7200, -3600);
  X509* other = NewCertificate(key, "other.example", ca, caKey, false);
  X509* selfSigned = NewCertificate(key, "localhost", nullptr, nullptr, false);
  ~CERTIFICATES() {
    for (X509* c : {ca, good, expired, other, selfSigned}) X509_free(c);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(key);
  }
  std::string Der(X509* cert) {
    unsigned char* bytes = nullptr;
    int n = i2d_X509(cert, &bytes);
    std::string der(reinterpret_cast<char*>(bytes), size_t(n > 0 ? n : 0));
    OPENSSL_free(bytes);
    return der;
  }
  static std::string Fingerprint(X509* cert) {
    unsigned char digest[32];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha256(), digest, &n);
    std::string text;
    char hex[4];
    for (unsigned int i = 0; i < n; i++) {
      snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
      text += hex;
    }
    return text;
  }
  // The certificate as a PEM block.
  static std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* bytes = nullptr;
    long n = BIO_get_mem_data(bio, &bytes);
    std::string pem(bytes, size_t(n > 0 ? n : 0));
    BIO_free(bio);
    return pem;
  }
  // The good leaf and its key written as PEM files for a TLS server: the
  // two paths, or nothing when a file cannot be written.
  std::vector<std::string> WriteServerFiles(const std::string& chain, const std::string& key) {
    FILE* out = fopen(chain.c_str(), "w");
    if (!out) return {};
    PEM_write_X509(out, good);
    fclose(out);
    out = fopen(key.c_str(), "w");
    if (!out) return {};
    PEM_write_PrivateKey(out, this->key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(out);
    return {chain, key};
  }
};

}  // namespace test_certificates
