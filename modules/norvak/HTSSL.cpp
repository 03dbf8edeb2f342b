#include "HTSSL.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HTCipher.h"
#include "HTEvent.h"
#include "HTHost.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTTCP.h"
#include "HTTrace.h"
#include "HTUtils.h"

struct HTSSL {
  ssl_st* connection;
  HTHost* host;
  int socket;
  int references;
  // A write stopped until the peer's bytes come (the handshake's answer): the
  // read event it asked for goes to the reader, which must wake it.
  bool writeWaitsForRead;
};

namespace {
ssl_ctx_st* app_ctx = nullptr;
x509_store_st* ssl_store = nullptr;
std::vector<HTSSL*> ssl_list;

// Self-signed certificates the user accepted, by host and port.
struct PIN {
  std::string host;
  int port;
  std::string fingerprint;
};
std::vector<PIN> pins;

const CIPHER_FUNCTIONS& C = CipherFunctions;

// The SHA-256 of a certificate as "AB:CD:...", or "" when it cannot be made.
std::string Fingerprint(x509_st* certificate) {
  unsigned char digest[CIPHER_SHA256_LENGTH];
  unsigned int length = 0;
  if (!certificate || !C.X509_digest(certificate, C.EVP_sha256(), digest, &length) || length != sizeof digest)
    return "";
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; i++) {
    if (i) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

HTHost* HostOf(x509_store_ctx_st* context) {
  return find_ssl_host(
      static_cast<ssl_st*>(C.X509_STORE_CTX_get_ex_data(context, C.SSL_get_ex_data_X509_STORE_CTX_idx())));
}

// The request the channel's handshake runs for.
HTRequest* RequestOf(HTHost* host) {
  if (!host) return nullptr;
  HTNet* net = HTHost_writer(host) ? HTHost_writer(host) : HTHost_reader(host);
  return net ? HTNet_request(net) : nullptr;
}

// Keeps the first reason a handshake failed for, for the request to tell.
void NoteFailure(HTHost* host, const std::string& reason) {
  HTRequest* request = RequestOf(host);
  if (request && !HTRequest_failure(request)) HTRequest_setFailure(request, reason.c_str());
}

bool NamesHost(x509_st* certificate, const char* name) {
  struct in_addr address;
  if (inet_pton(AF_INET, name, &address) == 1) return C.X509_check_ip_asc(certificate, name, 0) == 1;
  return C.X509_check_host(certificate, name, strlen(name), 0, nullptr) == 1;
}

// A self-signed server certificate: pinned before, or put to the user. One
// made for another host is refused without asking: "yes" could not help.
int AcceptSelfSigned(x509_store_ctx_st* context, x509_st* certificate) {
  HTHost* host = HostOf(context);
  std::string fingerprint = Fingerprint(certificate);
  if (!host || fingerprint.empty()) return 0;
  const char* name = HTHost_name(host);
  if (!NamesHost(certificate, name)) {
    NoteFailure(host, std::string("self-signed certificate for another host than ") + name);
    return 0;
  }
  int port = HTHost_port(host);
  for (const PIN& pin : pins)
    if (pin.port == port && pin.host == name) return pin.fingerprint == fingerprint ? 1 : 0;
  HTRequest* request = RequestOf(host);
  if (!request) return 0;
  std::string shown = "SHA-256 " + fingerprint;
  if (!HTPromptUserAbout(request, HT_PROMPT_CERTIFICATE, shown.c_str(), nullptr)) return 0;
  pins.push_back({name, port, fingerprint});
  return 1;
}

// ---- reader ----

struct RECEIVER {
  HTStream base;
  HTHost* host;
  int socket;
  char* read;
  int unread;
  HTSSL* record;
  char buffer[HT_TLS_READ_BUFFER];
};

int SSLReceiver_write(HTStream* stream, const char*, int) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  HTNet* net = HTHost_reader(me->host);
  HTStream* target = HTNet_readStream(net);
  if (!me->record && !(me->record = HTSSL_new(me->host, me->socket))) return HT_ERROR;
  if (me->record->writeWaitsForRead) {
    // The reads below take in what the write waited for; it goes on at the
    // socket's next writable turn (at once, as nothing else holds it).
    me->record->writeWaitsForRead = false;
    HTHost_register(me->host, HTEvent_WRITE);
  }
  if (!target) return HT_ERROR;
  int rounds = 0;
  for (;;) {
    if (me->unread <= 0) {
      int n = C.SSL_read(me->record->connection, me->buffer, int(sizeof me->buffer));
      switch (C.SSL_get_error(me->record->connection, n)) {
        case CIPHER_ERROR_NONE:
          me->read = me->buffer;
          me->unread = n;
          HTTraceData(me->buffer, n, "Read TLS. %d bytes\n", n);
          if (HTHost_mode(me->host) < HT_TP_PIPELINE) HTNet_addRawBytesRead(net, n);
          break;
        case CIPHER_ERROR_WANT_READ: HTHost_register(me->host, HTEvent_READ); return HT_WOULD_BLOCK;
        case CIPHER_ERROR_WANT_WRITE: HTHost_register(me->host, HTEvent_WRITE); return HT_WOULD_BLOCK;
        case CIPHER_ERROR_SYSCALL: return HT_CONNECTION_LOST;
        case CIPHER_ERROR_ZERO_RETURN: return HT_CLOSED;
        default: return HT_ERROR;  // a protocol or verification failure; nothing else is expected
      }
    }
    int status = HTChannel_deliver(me->host, net, target, me->read, me->unread, rounds);
    if (status != HT_OK) return status;
  }
}

int SSLReceiver_flush(HTStream* stream, int flags) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  HTStream* target = HTNet_readStream(HTHost_reader(me->host));
  return target ? HTStream_flush(target, flags) : HT_OK;
}

int SSLReceiver_close(HTStream* stream, int) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  if (me->record) HTSSL_free(me->record);
  free(me);
  return HT_OK;
}

const HTStreamClass SSLReceiverHooks = {"SSLReceiver", SSLReceiver_write, SSLReceiver_flush, SSLReceiver_close};

// ---- writer ----

struct SENDER {
  HTStream base;
  HTHost* host;
  int socket;
  int offset;  // where an interrupted write resumes
  int retry;   // the length of the record write to repeat as it was (the buffer may move)
  HTSSL* record;
};

int SSLSender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (!me->record && !(me->record = HTSSL_new(me->host, me->socket))) return HT_ERROR;
  int at = me->offset <= length ? me->offset : 0;
  // A record write that wanted the socket is repeated with the same length
  // (the caller's buffer holds the same bytes, maybe grown or moved).
  int retry = at + me->retry <= length ? me->retry : 0;
  me->offset = me->retry = 0;
  me->record->writeWaitsForRead = false;
  while (at < length) {
    int size = retry ? retry : length - at;
    int n = C.SSL_write(me->record->connection, bytes + at, size);
    switch (C.SSL_get_error(me->record->connection, n)) {
      case CIPHER_ERROR_NONE:
        HTTraceData(bytes + at, n, "Write TLS %d bytes\n", n);
        at += n;
        retry = 0;
        if (HTNet* writer = HTHost_writer(me->host)) HTNet_addRawBytesWritten(writer, n);
        break;
      case CIPHER_ERROR_WANT_READ:
        me->offset = at;
        me->retry = size;
        me->record->writeWaitsForRead = true;
        HTHost_register(me->host, HTEvent_READ);
        return HT_WOULD_BLOCK;
      case CIPHER_ERROR_WANT_WRITE:
        me->offset = at;
        me->retry = size;
        HTHost_register(me->host, HTEvent_WRITE);
        return HT_WOULD_BLOCK;
      case CIPHER_ERROR_SYSCALL: return HT_CONNECTION_LOST;
      case CIPHER_ERROR_ZERO_RETURN: return HT_CLOSED;
      default: return HT_ERROR;
    }
  }
  return HT_OK;
}

int SSLSender_flush(HTStream*, int) { return HT_OK; }

int SSLSender_close(HTStream* stream, int flags) {
  if (!(flags & HT_CLOSE_RELEASE)) return HT_IGNORE;
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  if (me->record) HTSSL_free(me->record);
  free(me);
  return HT_OK;
}

const HTStreamClass SSLSenderHooks = {"SSLSender", SSLSender_write, SSLSender_flush, SSLSender_close};

HTStream* NewSender(HTHost* host, int socket, void*) {
  if (!host || socket < 0) return nullptr;
  SENDER* me = static_cast<SENDER*>(calloc(1, sizeof(SENDER)));
  if (!me) return nullptr;
  me->base.isa = &SSLSenderHooks;
  me->host = host;
  me->socket = socket;
  return &me->base;
}
}  // namespace

int HTSSL_init() {
  if (app_ctx) return 1;
  if (!C.loaded || !C.verifying) return 0;
  C.OPENSSL_init_ssl(CIPHER_INIT_LOAD_STRINGS, nullptr);
  if (!(app_ctx = C.SSL_CTX_new(C.TLS_client_method()))) return 0;
  ssl_store = C.SSL_CTX_get_cert_store(app_ctx);
  // The system's store; without it only added certificates are trusted.
  if (!C.SSL_CTX_set_default_verify_paths(app_ctx))
    HTTRACE(SHOW_PROTOCOL_TRACE, "SSL......... no system certificates\n");
  // A server closing without close_notify ends the body like a TCP close.
  C.SSL_CTX_set_options(app_ctx, CIPHER_OP_IGNORE_UNEXPECTED_EOF | CIPHER_OP_NO_COMPRESSION);
  C.SSL_CTX_set_verify(app_ctx, CIPHER_VERIFY_PEER, verify_callback);
  C.SSL_CTX_set_verify_depth(app_ctx, HT_SSL_VERIFY_DEPTH);
  C.SSL_CTX_set_info_callback(app_ctx, apps_ssl_info_callback);
  return 1;
}

void HTSSL_terminate() {
  pins.clear();
  if (!app_ctx || !ssl_list.empty()) return;
  C.SSL_CTX_free(app_ctx);
  app_ctx = nullptr;
  ssl_store = nullptr;
  ssl_list.shrink_to_fit();
}

int HTSSL_isInitialized() { return app_ctx ? 1 : 0; }

int HTSSL_addCertificate(const unsigned char* bytes, int length) {
  if (!ssl_store || !bytes || length <= 0) return 0;
  const unsigned char* p = bytes;
  x509_st* certificate = C.d2i_X509(nullptr, &p, length);
  if (!certificate) return 0;
  int added = C.X509_STORE_add_cert(ssl_store, certificate);
  C.X509_free(certificate);  // the store holds its own reference
  return added ? 1 : 0;
}

HTSSL* HTSSL_new(HTHost* host, int socket) {
  if (!app_ctx || !host || socket < 0) return nullptr;
  if (HTSSL* record = HTSSL_find(socket)) {
    record->references++;
    return record;
  }
  HTSSL* record = static_cast<HTSSL*>(calloc(1, sizeof(HTSSL)));
  if (!record) return nullptr;
  const char* name = HTHost_name(host);
  if (!(record->connection = C.SSL_new(app_ctx))) {
    free(record);
    return nullptr;
  }
  record->host = host;
  record->socket = socket;
  record->references = 1;
  C.SSL_set_connect_state(record->connection);
  C.SSL_set_fd(record->connection, socket);
  // The buffered sender may hand the same bytes again from a moved buffer.
  C.SSL_ctrl(record->connection, CIPHER_CTRL_MODE, CIPHER_MODE_MOVING_WRITE_BUFFER, nullptr);
  // The name is sent (SNI) and the certificate must be for it.
  if (!name || !C.SSL_ctrl(record->connection, CIPHER_CTRL_SET_HOST_NAME, CIPHER_NAME_TYPE_HOST,
                           const_cast<char*>(name)) ||
      !C.SSL_set1_host(record->connection, name)) {
    C.SSL_free(record->connection);
    free(record);
    return nullptr;
  }
  ssl_list.push_back(record);
  return record;
}

void HTSSL_free(HTSSL* record) {
  if (!record || --record->references > 0) return;
  C.SSL_free(record->connection);
  for (size_t i = 0; i < ssl_list.size(); i++)
    if (ssl_list[i] == record) ssl_list.erase(ssl_list.begin() + long(i));
  free(record);
}

HTSSL* HTSSL_find(int socket) {
  for (HTSSL* record : ssl_list)
    if (record->socket == socket) return record;
  return nullptr;
}

int HTSSL_references(HTSSL* record) { return record ? record->references : 0; }

HTHost* find_ssl_host(ssl_st* connection) {
  if (!connection) return nullptr;
  for (HTSSL* record : ssl_list)
    if (record->connection == connection) return record->host;
  return nullptr;
}

int verify_callback(int preverify, x509_store_ctx_st* context) {
  x509_st* certificate = C.X509_STORE_CTX_get_current_cert(context);
  int error = C.X509_STORE_CTX_get_error(context);
  int depth = C.X509_STORE_CTX_get_error_depth(context);
  if (WWW_TraceFlag & SHOW_PROTOCOL_TRACE) {
    char subject[256] = "", issuer[256] = "";
    if (certificate) {
      C.X509_NAME_oneline(C.X509_get_subject_name(certificate), subject, sizeof subject);
      C.X509_NAME_oneline(C.X509_get_issuer_name(certificate), issuer, sizeof issuer);
    }
    HTTrace("SSL......... depth %d subject %s issuer %s\n", depth, subject, issuer);
  }
  if (preverify) return 1;
  // Every other error fails the connection: an unknown root, an expired or
  // not yet valid certificate, another host's name.
  int result = error == CIPHER_V_SELF_SIGNED_LEAF && depth == 0 ? AcceptSelfSigned(context, certificate) : 0;
  if (!result) NoteFailure(HostOf(context), C.X509_verify_cert_error_string(error));
  HTTRACE(SHOW_PROTOCOL_TRACE, "SSL......... verify error %d (%s): %s\n", error,
          C.X509_verify_cert_error_string(error), result ? "accepted" : "refused");
  return result;
}

void apps_ssl_info_callback(const ssl_st* connection, int where, int value) {
  // A fatal alert either way ends the handshake: its description says why.
  if ((where & CIPHER_CB_ALERT) && (value >> 8) == CIPHER_ALERT_FATAL)
    NoteFailure(find_ssl_host(const_cast<ssl_st*>(connection)),
                std::string("TLS alert: ") + C.SSL_alert_desc_string_long(value));
  if (!(WWW_TraceFlag & SHOW_PROTOCOL_TRACE)) return;
  const char* side = where & CIPHER_ST_CONNECT ? "SSL_connect." : "SSL_accept..";
  if (where & CIPHER_CB_LOOP) {
    HTTrace("%s %s\n", side, C.SSL_state_string_long(connection));
  } else if (where & CIPHER_CB_ALERT) {
    HTTrace("SSL3 alert.. %s:%s:%s\n", where & CIPHER_CB_READ ? "read" : "write", C.SSL_alert_type_string_long(value),
            C.SSL_alert_desc_string_long(value));
  } else if (where & CIPHER_CB_EXIT) {
    if (value == 0)
      HTTrace("%s failed in %s\n", side, C.SSL_state_string_long(connection));
    else if (value < 0)
      HTTrace("%s error in %s\n", side, C.SSL_state_string_long(connection));
  }
}

HTStream* HTSSLReceiver(HTHost* host, int socket, void*, HTTransport*) {
  if (!host || socket < 0) return nullptr;
  RECEIVER* me = static_cast<RECEIVER*>(calloc(1, sizeof(RECEIVER)));
  if (!me) return nullptr;
  me->base.isa = &SSLReceiverHooks;
  me->host = host;
  me->socket = socket;
  me->read = me->buffer;
  return &me->base;
}

HTStream* HTSSLSender(HTHost* host, int socket, void* file) {
  return HTBufferSenderOver(host, socket, file, NewSender);
}
