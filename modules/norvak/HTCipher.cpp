/*
 * Opens libcrypto and libssl at run time and fills a table of function pointers from them.
 * HTCipher_bind collects the symbols in a local table and copies it to the caller's only when both
 * required groups are complete, so a failed attempt leaves the caller's table as it was.
 * HTCipher_attach does this for the process-wide table, under the lock that also guards the
 * opener.
 */
#include "HTCipher.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

// Zero at program start, so its flags read as not loaded until HTCipher_attach succeeds.
CIPHER_FUNCTIONS CipherFunctions;

namespace {
enum { CRYPTO = 0, SSL = 1 };

// One symbol to find: its name, the index of its library, and the table field that receives the
// address.
struct ENTRY {
  const char* name;
  int library;
  void** slot;
};

void* OpenLazily(const char* path) { return dlopen(path, RTLD_LAZY); }

HTCipherOpener* Opener = OpenLazily;
std::mutex AttachLock;

// Looks the names up in turn; false at the first one missing.
bool Fill(const ENTRY* entries, size_t count, void* const* libraries) {
  for (size_t i = 0; i < count; i++) {
    // Each entry is looked up in its own library, so one listed under the wrong index may not be
    // found.
    void* symbol = dlsym(libraries[entries[i].library], entries[i].name);
    if (!symbol) return false;
    *entries[i].slot = symbol;
  }
  return true;
}
}  // namespace

// The field name doubles as the symbol name, so the two cannot drift apart. It needs a local table
// called found where it is used.
#define CIPHER_ENTRY(name, library) {#name, library, reinterpret_cast<void**>(&found.name)}

int HTCipher_bind(CIPHER_FUNCTIONS* table, const char* folder, HTCipherOpener* open) {
  if (!table || !folder || !open) return 0;
  // A complete table is kept as it is, and neither library is opened again.
  if (table->loaded && table->verifying) return 1;
  std::string base = folder;
  // A missing slash is added, so "/opt/app" gives "/opt/app/lib/libcrypto.so". An empty folder
  // gives the relative path "lib/libcrypto.so".
  if (!base.empty() && base.back() != '/') base += '/';
  base += "lib/";
  CIPHER_FUNCTIONS found = {};
  // libssl depends on libcrypto, so libcrypto is opened first. The handles are not kept, and the
  // libraries must stay loaded for as long as the table's pointers are used.
  void* libraries[2] = {open((base + "libcrypto.so").c_str()), nullptr};
  if (!libraries[CRYPTO]) return 0;
  if (!(libraries[SSL] = open((base + "libssl.so").c_str()))) return 0;
  const ENTRY entries[] = {
      CIPHER_ENTRY(OPENSSL_init_ssl, SSL),
      CIPHER_ENTRY(TLS_client_method, SSL),
      CIPHER_ENTRY(SSL_CTX_new, SSL),
      CIPHER_ENTRY(SSL_CTX_free, SSL),
      CIPHER_ENTRY(SSL_CTX_set_verify, SSL),
      CIPHER_ENTRY(SSL_CTX_set_verify_depth, SSL),
      CIPHER_ENTRY(SSL_CTX_set_info_callback, SSL),
      CIPHER_ENTRY(SSL_CTX_get_cert_store, SSL),
      CIPHER_ENTRY(X509_STORE_add_cert, CRYPTO),
      CIPHER_ENTRY(d2i_X509, CRYPTO),
      CIPHER_ENTRY(X509_free, CRYPTO),
      CIPHER_ENTRY(X509_get_version, CRYPTO),
      CIPHER_ENTRY(X509_check_purpose, CRYPTO),
      CIPHER_ENTRY(X509_NAME_oneline, CRYPTO),
      CIPHER_ENTRY(X509_pubkey_digest, CRYPTO),
      CIPHER_ENTRY(X509_verify_cert_error_string, CRYPTO),
      CIPHER_ENTRY(X509_STORE_CTX_get_ex_data, CRYPTO),
      CIPHER_ENTRY(SSL_get_ex_data_X509_STORE_CTX_idx, SSL),
      CIPHER_ENTRY(SSL_new, SSL),
      CIPHER_ENTRY(SSL_free, SSL),
      CIPHER_ENTRY(SSL_set_connect_state, SSL),
      CIPHER_ENTRY(SSL_ctrl, SSL),
      CIPHER_ENTRY(SSL_set_fd, SSL),
      CIPHER_ENTRY(SSL_read, SSL),
      CIPHER_ENTRY(SSL_write, SSL),
      CIPHER_ENTRY(SSL_get_error, SSL),
      CIPHER_ENTRY(SSL_state_string_long, SSL),
      CIPHER_ENTRY(SSL_alert_type_string_long, SSL),
      CIPHER_ENTRY(SSL_alert_desc_string_long, SSL),
      CIPHER_ENTRY(BIO_new_fp, CRYPTO),
      CIPHER_ENTRY(BIO_free, CRYPTO),
      CIPHER_ENTRY(PEM_read_bio, CRYPTO),
      CIPHER_ENTRY(SHA1, CRYPTO),
      CIPHER_ENTRY(CRYPTO_free, CRYPTO),
  };
  // As required as the group above: one missing name here fails the whole binding.
  const ENTRY verifying[] = {
      CIPHER_ENTRY(X509_STORE_CTX_get_error, CRYPTO),
      CIPHER_ENTRY(X509_STORE_CTX_get_current_cert, CRYPTO),
      CIPHER_ENTRY(X509_STORE_CTX_get_error_depth, CRYPTO),
      CIPHER_ENTRY(X509_get_subject_name, CRYPTO),
      CIPHER_ENTRY(X509_get_issuer_name, CRYPTO),
      CIPHER_ENTRY(X509_digest, CRYPTO),
      CIPHER_ENTRY(EVP_sha256, CRYPTO),
      CIPHER_ENTRY(SSL_set1_host, SSL),
      CIPHER_ENTRY(X509_check_host, CRYPTO),
      CIPHER_ENTRY(X509_check_ip_asc, CRYPTO),
      CIPHER_ENTRY(SSL_CTX_set_options, SSL),
      CIPHER_ENTRY(SSL_CTX_set_default_verify_paths, SSL),
  };
  const ENTRY viewing[] = {
      CIPHER_ENTRY(X509_get_serialNumber, CRYPTO), CIPHER_ENTRY(X509_get0_notBefore, CRYPTO),
      CIPHER_ENTRY(X509_get0_notAfter, CRYPTO),    CIPHER_ENTRY(X509_get0_signature, CRYPTO),
      CIPHER_ENTRY(ASN1_STRING_get0_data, CRYPTO), CIPHER_ENTRY(ASN1_STRING_length, CRYPTO),
      CIPHER_ENTRY(ASN1_STRING_type, CRYPTO),      CIPHER_ENTRY(EVP_sha1, CRYPTO),
  };
  if (!Fill(entries, sizeof entries / sizeof *entries, libraries) ||
      !Fill(verifying, sizeof verifying / sizeof *verifying, libraries))
    return 0;
  // A missing name here only leaves viewing at 0. Fields found before it stay set, so callers must
  // test the flag and not a single pointer.
  found.viewing = Fill(viewing, sizeof viewing / sizeof *viewing, libraries) ? 1 : 0;
  // The flags go last: whoever sees them set sees a complete table.
  *table = found;
  std::atomic_thread_fence(std::memory_order_release);
  // The copied table still had 0 in both of these flags, since found starts zeroed and only
  // viewing is set before the copy.
  table->verifying = 1;
  table->loaded = 1;
  return 1;
}

#undef CIPHER_ENTRY

// Of two threads calling at once, the second waits and then finds the table complete, or tries
// again itself if the first failed.
int HTCipher_attach(const char* folder) {
  std::lock_guard<std::mutex> lock(AttachLock);
  return HTCipher_bind(&CipherFunctions, folder, Opener);
}

// Null brings back dlopen. A table that is already bound is not affected.
void HTCipher_setOpener(HTCipherOpener* open) {
  std::lock_guard<std::mutex> lock(AttachLock);
  Opener = open ? open : OpenLazily;
}
