// Certificates of the OpenSSL installation and the network interface.
#include <dlfcn.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>

#include "core/Literals.h"
#include "sys/FileScan.h"
#include "sys/Network.h"
#include "sys/Paths.h"
#include "sys/System.h"

// Reads PEM certificates with OpenSSL functions looked up at run time, copies a chosen certificate
// into the OpenSSL folder, and describes the first network interface that is not loopback.
// AttachCipherModule fills the shared Cipher table under CipherLock; ReadPemBlocks calls through
// that table without checking it, so an attach has to succeed first. LoadCertificates finds the
// folder and hands it to LoadCertificatesFrom, which reads the bundle and then the single files.
// The two hooks here may stay null, and their callers test for that.
int (*CertificateQuestion)(const char16_t*, const char16_t*, WNDW_LSTN*) = nullptr;
void (*CertificateNotice)(const char16_t*, const char16_t*, WNDW_LSTN*) = nullptr;

namespace {

// The OpenSSL functions that PEM reading needs, bound from "lib/libcrypto".
struct CIPHER_MODULE {
  void* (*BIO_new_fp)(FILE*, int);
  int (*PEM_read_bio)(void*, char**, char**, unsigned char**, long*);
  void (*CRYPTO_free)(void*, const char*, int);
  int (*BIO_free)(void*);
  // Optional: it is left out of the test for `bound`, so its one caller checks it for null.
  const char* (*X509_get_default_cert_area)();
  void* library;
  bool bound;
};

CIPHER_MODULE Cipher;
// Guards binding and release of Cipher. Calls through the bound pointers run outside it, so a
// release has to wait until reading is over.
LOCK CipherLock;

// Binds once and answers from `bound` afterwards. A failed attempt leaves `bound` false, so the
// next call tries again.
bool AttachCipherModule() {
  CipherLock.On();
  if (!Cipher.bound) {
    if (void* library = SYST::OpenProgramLibrary("libcrypto")) {
      Cipher.BIO_new_fp = reinterpret_cast<void* (*)(FILE*, int)>(dlsym(library, "BIO_new_fp"));
      Cipher.PEM_read_bio = reinterpret_cast<int (*)(void*, char**, char**, unsigned char**, long*)>(
          dlsym(library, "PEM_read_bio"));
      Cipher.CRYPTO_free = reinterpret_cast<void (*)(void*, const char*, int)>(dlsym(library, "CRYPTO_free"));
      Cipher.BIO_free = reinterpret_cast<int (*)(void*)>(dlsym(library, "BIO_free"));
      Cipher.X509_get_default_cert_area =
          reinterpret_cast<const char* (*)()>(dlsym(library, "X509_get_default_cert_area"));
      Cipher.bound = Cipher.BIO_new_fp && Cipher.PEM_read_bio && Cipher.CRYPTO_free && Cipher.BIO_free;
      // The library handle is kept only for a complete binding; otherwise it is closed at once and
      // ReleaseCertificateLibrary finds nothing to close.
      if (Cipher.bound)
        Cipher.library = library;
      else
        dlclose(library);
    }
  }
  bool bound = Cipher.bound;
  CipherLock.Off();
  return bound;
}

}  // namespace

void SYST::ReleaseCertificateLibrary() {
  CipherLock.On();
  if (Cipher.library) dlclose(Cipher.library);
  // Clearing the whole table also resets `bound`, so a later attach opens the library again
  // instead of using pointers into a closed one.
  Cipher = CIPHER_MODULE{};
  CipherLock.Off();
}

namespace {

// Reads PEM blocks of a file (at most `limit`) and appends their data; the
// number of blocks read, -1 when the file could not be opened or wrapped.
int ReadPemBlocks(const char* file, LIST<POOL<unsigned char> >* out, int limit) {
  FILE* f = fopen(file, "re");
  if (!f) return -1;
  // The 0 is BIO_NOCLOSE: freeing the BIO leaves `f` open, which is why both are closed at the
  // end.
  void* bio = Cipher.BIO_new_fp(f, 0);
  if (!bio) {
    fclose(f);
    return -1;
  }
  int blocks = 0;
  while (blocks < limit) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // Zero means the end of the input or a block that cannot be parsed; either one ends the loop,
    // and the blocks read so far still count.
    if (!Cipher.PEM_read_bio(bio, &name, &header, &data, &length)) break;
    if (out) {
      POOL<unsigned char> item;
      if (data && length > 0 && item.Load(data, length)) out->AppendItem(&item);
    }
    // OpenSSL allocated these three buffers, so its own CRYPTO_free must release them; it accepts
    // null.
    Cipher.CRYPTO_free(name, __FILE__, __LINE__);
    Cipher.CRYPTO_free(header, __FILE__, __LINE__);
    Cipher.CRYPTO_free(data, __FILE__, __LINE__);
    ++blocks;
  }
  Cipher.BIO_free(bio);
  fclose(f);
  return blocks;
}

void Notice(const char16_t* detail, WNDW_LSTN* owner) {
  if (CertificateNotice) CertificateNotice(Literals[LiteralFormatNotValid], detail, owner);
}

}  // namespace

// Asks the openssl tool first and falls back to the library's built-in folder. On success the
// folder ends in '/', which callers rely on when they append names to it.
int SYST::GetCertificateLocation(TEXT<char16_t>& folder) {
  // The tool prints: OPENSSLDIR: "/usr/lib/ssl"
  const char* argv[] = {"openssl", "version", "-d", nullptr};
  TEXT<char> text;
  TEXT<char> found;
  if (ReadProcessOutput(argv, text, 4096) == 0) {
    // For the line above, a is 12 and b is 25, so 12 characters are taken from position 13. With
    // no quote, or with nothing between the quotes, b > a + 1 fails and `found` stays empty.
    long a = text.Find('"');
    long b = a >= 0 ? text.Find('"', a + 1) : -1;
    if (b > a + 1) found.Load(text.data + a + 1, b - a - 1);
  }
  if (found.IsEmpty() && AttachCipherModule() && Cipher.X509_get_default_cert_area)
    if (const char* area = Cipher.X509_get_default_cert_area()) found.Load(area);
  if (found.IsEmpty()) return 0;
  DecodePath(found.data, found.count, folder);
  if (folder.IsEmpty()) return 0;
  if (folder.data[folder.count - 1] != '/') folder.Append('/');
  return 1;
}

int SYST::LoadCertificates(LIST<POOL<unsigned char> >& certificates) {
  TEXT<char16_t> folder;
  // The result tells the state of the list, not whether a certificate was added: with no library
  // or folder the list is left as it was.
  if (!AttachCipherModule() || !GetCertificateLocation(folder)) return certificates.IsValid();
  return LoadCertificatesFrom(folder, certificates);
}

int SYST::LoadCertificatesFrom(const TEXT<char16_t>& folder, LIST<POOL<unsigned char> >& certificates) {
  if (!AttachCipherModule()) return certificates.IsValid();
  TEXT<char> bundle;
  if (EncodePath(folder.data, bundle)) {
    bundle.Append("cert.pem");
    // A bundle holds many certificates, hence the practically unlimited count; a missing file
    // returns -1, which is ignored so that the "certs/" folder is still read.
    ReadPemBlocks(bundle.data, &certificates, 0x7FFFFFFF);
  }
  TEXT<char16_t> certs(folder);
  certs.Append(u"certs/");
  LoadCertificateFolder(certs.data, certificates);
  return certificates.IsValid();
}

int SYST::LoadCertificateFolder(const char16_t* folder, LIST<POOL<unsigned char> >& certificates) {
  if (!AttachCipherModule()) return certificates.IsValid();
  FILE_SCAN scan;
  if (scan.Open(folder, u"*.pem", FILE_SCAN::Files)) {
    FILE_DSCR entry;
    TEXT<char> file;
    // Only the first PEM block of each file is taken here.
    while (scan.FindNext(entry))
      if (EncodePath(entry.path.data, file)) ReadPemBlocks(file.data, &certificates, 1);
  }
  return certificates.IsValid();
}

int SYST::ImportCertificate(TEXT<char16_t>& path, WNDW_LSTN* owner) {
  TEXT<char> file;
  TEXT<char16_t> folder;
  // The order matters: attaching comes before ReadPemBlocks, which then runs without a list just
  // to see that the file holds at least one PEM block.
  if (!AttachCipherModule() || !EncodePath(path.data, file) ||
      ReadPemBlocks(file.data, nullptr, 1) != 1 || !GetCertificateLocation(folder)) {
    Notice(path.data, owner);
    return 0;
  }
  TEXT<char16_t> target(folder);
  long slash = path.FindLast('/');
  target.Append(u"certs/").Append(path.data + slash + 1);
  if (FindFileNode(target.data)) {
    // An existing target is replaced only after a yes from the hook. Without an owner or a hook
    // nobody can be asked, so the import stops without a notice.
    if (!owner || !CertificateQuestion || !CertificateQuestion(Literals[LiteralOverwriteQuestion], target.data, owner))
      return 0;
  }
  return SYST::CopyFile(path.data, target.data);
}

int SYST::FindNetworkInterface(NWIF& record) {
  record.Erase();
  struct if_nameindex* names = if_nameindex();
  if (!names) return 0;
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int found = 0;
  // The array ends with an entry of index 0. Testing `sock` in the condition lets a failed socket
  // fall through to the common cleanup.
  for (struct if_nameindex* it = names; sock >= 0 && it->if_index; ++it) {
    struct ifreq request;
    memset(&request, 0, sizeof request);
    // The zeroed record and the limit of IFNAMSIZ - 1 keep the name terminated.
    strncpy(request.ifr_name, it->if_name, IFNAMSIZ - 1);
    if (ioctl(sock, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK)) continue;
    // The later ioctl calls write into the same union as the flags, so the flags are saved before
    // they are overwritten.
    short flags = request.ifr_flags;
    record.name.Load(it->if_name);
    if (ioctl(sock, SIOCGIFMTU, &request) == 0) record.value = request.ifr_mtu;
    record.index = int(it->if_index);
    if (ioctl(sock, SIOCGIFHWADDR, &request) == 0) record.address.Load(request.ifr_hwaddr.sa_data, 6);
    if (ioctl(sock, SIOCGIFMETRIC, &request) == 0) record.metric = request.ifr_metric;
    // Running outranks up: an interface with both flags gives 3, one that is only up gives 1, and
    // one that is down gives 5.
    record.state = (flags & IFF_RUNNING) ? 3 : (flags & IFF_UP) ? 1 : 5;
    found = 1;
    break;
  }
  if (sock >= 0) close(sock);
  if_freenameindex(names);
  return found;
}

int SYST::OpenNetworkConnection() {
  return LaunchProcess(u"/usr/sbin/system-config-network", nullptr, nullptr);
}

int SYST::CloseNetworkConnection() {
  return LaunchProcess(u"/usr/sbin/system-config-network", nullptr, nullptr);
}
