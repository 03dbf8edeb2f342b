// The program's binding of OpenSSL: libcrypto and libssl are opened at run
// time from the "lib/" folder beside the executable, never linked, and every
// use of OpenSSL calls through the one table `CipherFunctions`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct x509_st;
struct x509_store_st;
struct x509_store_ctx_st;
struct X509_name_st;
struct evp_md_st;
struct bio_st;
struct ossl_init_settings_st;
struct asn1_string_st;
struct X509_algor_st;

typedef int HTCipherVerify(int preverify, x509_store_ctx_st* context);
typedef void HTCipherInfo(const ssl_st* connection, int where, int value);

// OpenSSL's numbers that the callers use.
enum {
  CIPHER_INIT_LOAD_STRINGS = 0x200002,  // the SSL and crypto error strings
  CIPHER_VERIFY_PEER = 1,
  CIPHER_CTRL_MODE = 33,
  CIPHER_CTRL_SET_HOST_NAME = 55,
  CIPHER_NAME_TYPE_HOST = 0,
  CIPHER_MODE_MOVING_WRITE_BUFFER = 2,
  CIPHER_ERROR_NONE = 0,
  CIPHER_ERROR_SSL = 1,
  CIPHER_ERROR_WANT_READ = 2,
  CIPHER_ERROR_WANT_WRITE = 3,
  CIPHER_ERROR_SYSCALL = 5,
  CIPHER_ERROR_ZERO_RETURN = 6,
  CIPHER_CB_LOOP = 0x01,
  CIPHER_CB_EXIT = 0x02,
  CIPHER_CB_READ = 0x04,
  CIPHER_CB_ALERT = 0x4000,
  CIPHER_ALERT_FATAL = 2,  // the level byte of an alert's value
  CIPHER_ST_CONNECT = 0x1000,
  CIPHER_V_SELF_SIGNED_LEAF = 18,
  CIPHER_SHA256_LENGTH = 32,
};
constexpr uint64_t CIPHER_OP_IGNORE_UNEXPECTED_EOF = uint64_t(1) << 7;
constexpr uint64_t CIPHER_OP_NO_COMPRESSION = uint64_t(1) << 17;

struct CIPHER_FUNCTIONS {
  int (*OPENSSL_init_ssl)(uint64_t options, const ossl_init_settings_st* settings);
  const ssl_method_st* (*TLS_client_method)();
  ssl_ctx_st* (*SSL_CTX_new)(const ssl_method_st* method);
  void (*SSL_CTX_free)(ssl_ctx_st* context);
  void (*SSL_CTX_set_verify)(ssl_ctx_st* context, int mode, HTCipherVerify* callback);
  void (*SSL_CTX_set_verify_depth)(ssl_ctx_st* context, int depth);
  void (*SSL_CTX_set_info_callback)(ssl_ctx_st* context, HTCipherInfo* callback);
  x509_store_st* (*SSL_CTX_get_cert_store)(const ssl_ctx_st* context);
  int (*X509_STORE_add_cert)(x509_store_st* store, x509_st* certificate);
  x509_st* (*d2i_X509)(x509_st** out, const unsigned char** bytes, long length);
  void (*X509_free)(x509_st* certificate);
  long (*X509_get_version)(const x509_st* certificate);
  int (*X509_check_purpose)(x509_st* certificate, int id, int ca);
  char* (*X509_NAME_oneline)(const X509_name_st* name, char* buffer, int size);
  int (*X509_pubkey_digest)(const x509_st* certificate, const evp_md_st* type, unsigned char* digest,
                            unsigned int* length);
  const char* (*X509_verify_cert_error_string)(long error);
  void* (*X509_STORE_CTX_get_ex_data)(const x509_store_ctx_st* context, int index);
  int (*SSL_get_ex_data_X509_STORE_CTX_idx)();
  ssl_st* (*SSL_new)(ssl_ctx_st* context);
  void (*SSL_free)(ssl_st* connection);
  void (*SSL_set_connect_state)(ssl_st* connection);
  long (*SSL_ctrl)(ssl_st* connection, int command, long value, void* pointer);
  int (*SSL_set_fd)(ssl_st* connection, int socket);
  int (*SSL_read)(ssl_st* connection, void* buffer, int length);
  int (*SSL_write)(ssl_st* connection, const void* bytes, int length);
  int (*SSL_get_error)(const ssl_st* connection, int result);
  const char* (*SSL_state_string_long)(const ssl_st* connection);
  const char* (*SSL_alert_type_string_long)(int value);
  const char* (*SSL_alert_desc_string_long)(int value);
  bio_st* (*BIO_new_fp)(FILE* file, int flags);
  int (*BIO_free)(bio_st* bio);
  int (*PEM_read_bio)(bio_st* bio, char** name, char** header, unsigned char** data, long* length);
  unsigned char* (*SHA1)(const unsigned char* bytes, size_t length, unsigned char* digest);
  void (*CRYPTO_free)(void* pointer, const char* file, int line);
  uint32_t loaded;  // 1 once the 34 above were found
  // What safe verification needs on OpenSSL 3, where the structures are opaque.
  int (*X509_STORE_CTX_get_error)(const x509_store_ctx_st* context);
  x509_st* (*X509_STORE_CTX_get_current_cert)(const x509_store_ctx_st* context);
  int (*X509_STORE_CTX_get_error_depth)(const x509_store_ctx_st* context);
  X509_name_st* (*X509_get_subject_name)(const x509_st* certificate);
  X509_name_st* (*X509_get_issuer_name)(const x509_st* certificate);
  int (*X509_digest)(const x509_st* certificate, const evp_md_st* type, unsigned char* digest, unsigned int* length);
  const evp_md_st* (*EVP_sha256)();
  int (*SSL_set1_host)(ssl_st* connection, const char* name);
  int (*X509_check_host)(x509_st* certificate, const char* name, size_t length, unsigned int flags, char** peer);
  int (*X509_check_ip_asc)(x509_st* certificate, const char* address, unsigned int flags);
  uint64_t (*SSL_CTX_set_options)(ssl_ctx_st* context, uint64_t options);
  // The system's trusted certificates.
  int (*SSL_CTX_set_default_verify_paths)(ssl_ctx_st* context);
  uint32_t verifying;  // 1 once the block above was found too
  // What showing a certificate needs (the certificate viewer); optional.
  asn1_string_st* (*X509_get_serialNumber)(x509_st* certificate);
  const asn1_string_st* (*X509_get0_notBefore)(const x509_st* certificate);
  const asn1_string_st* (*X509_get0_notAfter)(const x509_st* certificate);
  void (*X509_get0_signature)(const asn1_string_st** signature, const X509_algor_st** algorithm,
                              const x509_st* certificate);
  const unsigned char* (*ASN1_STRING_get0_data)(const asn1_string_st* text);
  int (*ASN1_STRING_length)(const asn1_string_st* text);
  int (*ASN1_STRING_type)(const asn1_string_st* text);
  const evp_md_st* (*EVP_sha1)();
  uint32_t viewing;  // 1 once the block above was found
};

extern CIPHER_FUNCTIONS CipherFunctions;

// Opens a library by its path; dlopen with lazy binding unless a test says.
typedef void* HTCipherOpener(const char* path);

// Fills a table from "<folder>lib/libcrypto.so" and "<folder>lib/libssl.so"
// (the folder ends in "/"): 1 when every entry was found. libssl is not
// opened when libcrypto cannot be.
int HTCipher_bind(CIPHER_FUNCTIONS* table, const char* folder, HTCipherOpener* open);
// Binds the process-wide table once, from any thread: 1 when it is (or
// already was) complete; a failed attempt is tried again by the next call.
int HTCipher_attach(const char* folder);
void HTCipher_setOpener(HTCipherOpener* open);
