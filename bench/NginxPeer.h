// nginx from Debian, started by a benchmark on 127.0.0.1 on free ports with
// a configuration, files and (when asked) a self-signed certificate of its
// own in a temporary folder; and the OpenSSL this program links, laid out
// as "lib/libssl.so" and "lib/libcrypto.so" for the protocol library's
// binding.
#pragma once
#include <dlfcn.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "NorvakBenchSupport.h"

namespace NorvakBench {

// Links the OpenSSL libraries of this program under lib/ of the folder (which
// exists); false when they cannot be found.
inline bool LayOpenSslLibraries(const std::string& folder) {
  Dl_info ssl = {}, crypto = {};
  if (!dladdr(reinterpret_cast<void*>(&SSL_new), &ssl) || !dladdr(reinterpret_cast<void*>(&PEM_read_X509), &crypto))
    return false;
  return symlink(ssl.dli_fname, (folder + "/lib/libssl.so").c_str()) == 0 &&
         symlink(crypto.dli_fname, (folder + "/lib/libcrypto.so").c_str()) == 0;
}

struct NGINX {
  std::string folder;
  int port = 0, tlsPort = 0;
  pid_t pid = -1;

  // `fill` writes the served files into the folder it is given.
  bool Start(const std::function<bool(const std::string& www)>& fill, bool tls) {
    char pattern[] = "/tmp/velunor-nginx-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder = pattern;
    chmod(folder.c_str(), 0755);  // nginx's workers read the files as another user
    mkdir((folder + "/www").c_str(), 0755);
    mkdir((folder + "/logs").c_str(), 0755);
    mkdir((folder + "/lib").c_str(), 0755);
    if (!fill(folder + "/www")) return false;
    if (tls) {
      std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
                         " -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                         folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null";
      if (system(make.c_str()) != 0) return false;
    }
    port = FreePort();
    tlsPort = tls ? FreePort() : 0;
    std::string conf = folder + "/nginx.conf";
    FILE* f = fopen(conf.c_str(), "w");
    if (!f) return false;
    fprintf(f,
            "worker_processes 1;\nerror_log %s/logs/error.log;\npid %s/logs/nginx.pid;\n"
            "events { worker_connections 256; }\n"
            "http {\n  access_log off;\n  sendfile on;\n  keepalive_requests 1000000;\n  keepalive_timeout 600s;\n"
            "  default_type application/octet-stream;\n  types { text/plain txt; }\n"
            "  server { listen 127.0.0.1:%d; root %s/www; }\n",
            folder.c_str(), folder.c_str(), port, folder.c_str());
    if (tls)
      fprintf(f,
              "  server { listen 127.0.0.1:%d ssl; root %s/www;\n"
              "    ssl_certificate %s/cert.pem; ssl_certificate_key %s/key.pem; }\n",
              tlsPort, folder.c_str(), folder.c_str(), folder.c_str());
    fprintf(f, "}\n");
    fclose(f);
    pid = StartServer({"/usr/sbin/nginx", "-p", folder, "-c", conf, "-g", "daemon off;"},
                      {port, tls ? tlsPort : port});
    return pid > 0 && Accepts(port) && (!tls || Accepts(tlsPort));
  }
  void Stop() { StopServer(pid, folder); }
  std::string Address(bool tls, const std::string& file, const char* host = "localhost") const {
    return std::string(tls ? "https" : "http") + "://" + host + ":" + std::to_string(tls ? tlsPort : port) + "/" +
           file;
  }
  bool LayLibraries() const { return LayOpenSslLibraries(folder); }
};

}  // namespace NorvakBench
