// TLS client channels: the reader and writer of a channel do what the TCP
// ones do, through one OpenSSL connection that both share. One context holds
// the trusted certificates (the system's and those added) and checks every
// chain and the host name; a self-signed server certificate is put to the
// user once, with its SHA-256 fingerprint, and a yes pins it for that host
// and port until the library ends. OpenSSL is reached through
// `CipherFunctions` only.
#pragma once
#include <cstdint>

#include "HTStream.h"

struct HTHost;
struct HTTransport;
struct HTSSL;
struct ssl_st;
struct x509_store_ctx_st;

enum { HT_SSL_VERIFY_DEPTH = 15 };

int HTSSL_init();
// Frees the context when no connection is left; pins are forgotten.
void HTSSL_terminate();
int HTSSL_isInitialized();
// Adds a DER-encoded certificate to the trusted ones: 1 when added.
int HTSSL_addCertificate(const unsigned char* bytes, int length);

HTSSL* HTSSL_new(HTHost* host, int socket);
void HTSSL_free(HTSSL* record);
// The record of a socket and its reference count (reader and writer).
HTSSL* HTSSL_find(int socket);
int HTSSL_references(HTSSL* record);
HTHost* find_ssl_host(ssl_st* connection);

int verify_callback(int preverify, x509_store_ctx_st* context);
void apps_ssl_info_callback(const ssl_st* connection, int where, int value);

HTStream* HTSSLReceiver(HTHost* host, int socket, void* file, HTTransport* transport);
// A buffered sender over a TLS writer.
HTStream* HTSSLSender(HTHost* host, int socket, void* file);
