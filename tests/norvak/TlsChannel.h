// The TLS side of the scripted HTTP server: an accepted socket wrapped in a
// server connection of OpenSSL's.
#pragma once
#include <openssl/ssl.h>

#include <memory>

#include "HttpServer.h"

namespace {
// A server connection over TLS; the handshake runs when it is made.
struct TLS_CHANNEL : CHANNEL {
  SSL* ssl = nullptr;
  ~TLS_CHANNEL() override {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }
  ssize_t Read(void* buffer, size_t size) override { return SSL_read(ssl, buffer, int(size)); }
  ssize_t Write(const void* bytes, size_t size) override { return SSL_write(ssl, bytes, int(size)); }
};

// The socket as a TLS connection of the context, or null when the client
// gave up its handshake.
inline std::unique_ptr<CHANNEL> AcceptTls(SSL_CTX* context, int fd) {
  auto channel = std::make_unique<TLS_CHANNEL>();
  channel->fd = fd;
  channel->ssl = SSL_new(context);
  SSL_set_fd(channel->ssl, fd);
  if (SSL_accept(channel->ssl) != 1) return nullptr;
  return channel;
}
}  // namespace
