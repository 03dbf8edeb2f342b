// TLS: the run-time binding of OpenSSL, and HTTPS end to end against a TLS
// server of the test's own (OpenSSL's server side) on 127.0.0.1, whose
// certificates are made here: a test CA, a good leaf, an expired one, one for
// another name and a self-signed one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "HTCipher.h"
#include "HTAnchor.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTPrompt.h"
#include "HTProtocol.h"
#include "HTSSL.h"
#include "HTTPReq.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "PostKit.h"
#include "RuntimeKit.h"
#include "StreamSupport.h"
#include "TestCertificates.h"
#include "TlsChannel.h"

namespace {
std::vector<std::string> opened;
void* RecordOpen(const char* path) {
  opened.push_back(path);
  return dlopen(path, RTLD_LAZY);
}

struct TempFolder {
  std::string path;
  TempFolder() {
    const char* base = getenv("VELUNOR_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    mkdir(root.c_str(), 0700);
    std::string pattern = root + "/cipherXXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : "";
    mkdir((path + "/lib").c_str(), 0700);
  }
  ~TempFolder() {
    for (const char* name : {"/lib/libssl.so", "/lib/libcrypto.so"}) unlink((path + name).c_str());
    rmdir((path + "/lib").c_str());
    rmdir(path.c_str());
  }
  void Link(const char* name, const std::string& target) {
    symlink(target.c_str(), (path + "/lib/" + name).c_str());
  }
};
}  // namespace

TEST(CipherBindingTest, BindsBothLibrariesOnceAndRefusesWhatIsMissing) {
  std::string runtime = RuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  std::string crypto = runtime + "lib/libcrypto.so";

  // Without libcrypto libssl is not opened at all.
  TempFolder none;
  none.Link("libssl.so", runtime + "lib/libssl.so");
  CIPHER_FUNCTIONS table = {};
  opened.clear();
  EXPECT_EQ(HTCipher_bind(&table, (none.path + "/").c_str(), RecordOpen), 0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("/lib/libcrypto.so"), std::string::npos);
  EXPECT_EQ(table.loaded, 0u);

  // A libssl without the TLS names (libcrypto under its name) is refused.
  TempFolder lacking;
  lacking.Link("libcrypto.so", crypto);
  lacking.Link("libssl.so", crypto);
  EXPECT_EQ(HTCipher_bind(&table, lacking.path.c_str(), RecordOpen), 0);
  EXPECT_EQ(table.loaded, 0u);
  EXPECT_EQ(table.SSL_new, nullptr);

  opened.clear();
  EXPECT_EQ(HTCipher_bind(&table, runtime.c_str(), RecordOpen), 1);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(table.loaded, 1u);
  EXPECT_EQ(table.verifying, 1u);
  EXPECT_EQ(table.SSL_read, dlsym(RTLD_DEFAULT, "SSL_read"));  // the same library the test links
  EXPECT_EQ(table.CRYPTO_free, dlsym(RTLD_DEFAULT, "CRYPTO_free"));
  EXPECT_EQ(HTCipher_bind(&table, runtime.c_str(), RecordOpen), 1);
  EXPECT_EQ(opened.size(), 2u);  // nothing opened the second time

  // The process-wide table.
  HTCipher_setOpener(RecordOpen);
  EXPECT_EQ(HTCipher_attach(runtime.c_str()), 1);
  size_t after = opened.size();
  EXPECT_EQ(HTCipher_attach(runtime.c_str()), 1);
  EXPECT_EQ(opened.size(), after);
  EXPECT_EQ(CipherFunctions.loaded, 1u);
  HTCipher_setOpener(nullptr);
}

// ---- certificates made for the tests ----

namespace {
using test_certificates::CERTIFICATES;

struct ASKED {
  std::vector<int> codes;
  std::vector<std::string> shown;
  bool yes = false;
};
ASKED asked;

int Answer(void*, HTRequest*, int code, char* buffer, int) {
  asked.codes.push_back(code);
  asked.shown.push_back(buffer);
  return asked.yes ? 1 : 0;
}

// The server's handshake is held (GATE) until the client has handed over its
// whole request or met a full buffer, so that the writes before meet a
// handshake still unanswered.

// A body far larger than the socket's buffers, so that TLS writes stop part
// way and resume where they stopped.
std::string BigBody() {
  std::string body;
  for (int i = 0; body.size() < (4u << 20); i++) body += std::to_string(i) + ',';
  return body;
}

class HttpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(HTCipher_attach(RuntimeFolder().c_str()), 1);
    HTLibInit(0);
    ASSERT_TRUE(HTSSL_isInitialized());
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    asked = ASKED();
    HTSetPromptManager(&asked, nullptr, Answer);
    serverContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_tlsext_servername_callback(serverContext, SeeName);
    SSL_CTX_set_tlsext_servername_arg(serverContext, this);
    Serve(certificates.good);
    server.open = [this](int fd) -> std::unique_ptr<CHANNEL> {
      auto channel = std::make_unique<TLS_CHANNEL>();
      channel->fd = fd;
      channel->ssl = SSL_new(serverContext);
      SSL_set_fd(channel->ssl, fd);
      gate.Pass();
      if (SSL_accept(channel->ssl) != 1) {
        std::lock_guard<std::mutex> lock(server.m);
        failedHandshakes++;
        return nullptr;
      }
      readGate.Pass();
      return channel;
    };
    server.Start();
  }
  void TearDown() override {
    for (HTRequest* r : requests) {
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    HTLibTerminate();
    for (HTRequest* r : requests) HTRequest_delete(r);
    gate.Open();
    readGate.Open();
    server.Stop();
    SSL_CTX_free(serverContext);
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  static int SeeName(SSL* ssl, int*, void* me) {
    HttpsTest* test = static_cast<HttpsTest*>(me);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> lock(test->server.m);
    test->names.push_back(name ? name : "");
    return SSL_TLSEXT_ERR_OK;
  }
  // The server's certificate from now on.
  void Serve(X509* cert) {
    ASSERT_EQ(SSL_CTX_use_certificate(serverContext, cert), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(serverContext, certificates.key), 1);
  }
  void TrustTestCA() {
    std::string der = certificates.Der(certificates.ca);
    ASSERT_EQ(HTSSL_addCertificate(reinterpret_cast<const unsigned char*>(der.data()), int(der.size())), 1);
  }
  HTRequest* Launch(const std::string& path, RESULT* result, const char* host = "localhost") {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setMethod(r, METHOD_GET);
    HTRequest_setInputStream(r, result->body.stream());
    std::string address = std::string("https://") + host + ":" + std::to_string(server.port) + path;
    HTRequest_setNominalAddress(r, address.c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
    return r;
  }
  int Fetch(const std::string& answer, RESULT* result) {
    server.Add({answer, {}, false});
    Launch("/x", result);
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; }));
    return result->status;
  }
  // Posts the body and checks that the server received it once, whole and in
  // order.
  void ExpectPosted(const std::string& body, const char* what) {
    BODY_SOURCE source;
    source.body = body;
    BODY_SOURCE::current = &source;
    server.Add({"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", {}, false});
    RESULT result;
    std::string address = "https://localhost:" + std::to_string(server.port) + "/upload";
    HTRequest* r = NewPost(address, &result, result.body.stream(), int64_t(body.size()), BODY_SOURCE::Post);
    requests.push_back(r);
    ASSERT_EQ(HTLaunch(r, 0), 1) << what;
    // A held server goes on once the whole body was handed over, or a write
    // met a full buffer, and the writes that met it returned.
    ASSERT_TRUE(loop.RunUntil([&] {
      if (source.taken == body.size() || source.blocked) {
        gate.Open();
        readGate.Open();
      }
      return result.done;
    })) << what;
    BODY_SOURCE::current = nullptr;
    blocked = source.blocked;
    HTRequest_setContext(r, nullptr);
    EXPECT_EQ(result.status, 201) << what;
    std::vector<std::string> got = server.Requests();
    ASSERT_FALSE(got.empty()) << what;
    size_t at = got.back().find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos) << what;
    std::string sent = got.back().substr(at + 4);
    EXPECT_EQ(sent.size(), body.size()) << what;
    EXPECT_TRUE(sent == body) << what << ": first difference at " << FirstDifference(sent, body);
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(server.m);
    return names;
  }

  CERTIFICATES certificates;
  GATE gate;      // holds the handshake
  GATE readGate;  // holds the reading after the handshake
  int blocked = 0;  // writes and flushes of the last body answered "would block"
  SSL_CTX* serverContext = nullptr;
  LOOP loop;
  HTTP_SERVER server;
  std::vector<HTRequest*> requests;
  std::vector<std::string> names;
  int failedHandshakes = 0;
};
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
}  // namespace

TEST_F(HttpsTest, AGoodChainIsTrustedAndTheConnectionKept) {
  TrustTestCA();
  RESULT result;
  EXPECT_EQ(Fetch(kOk, &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "hello");
  EXPECT_EQ(Names(), std::vector<std::string>{"localhost"});  // the server name is sent
  EXPECT_EQ(result.version, 3);
  EXPECT_EQ(result.mode, HT_TP_PERSISTENT);  // never pipelined over TLS
  std::vector<std::string> got = server.Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("GET /x HTTP/1.1\r\n", 0), 0u) << got[0];
  EXPECT_NE(got[0].find("\r\nHost: localhost:" + std::to_string(server.port) + "\r\n"), std::string::npos);
  EXPECT_TRUE(asked.codes.empty());

  // The reader and writer of the kept channel share one record.
  HTHost* host = HTHost_new("localhost", uint16_t(server.port));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(HTSSL_references(HTSSL_find(HTHost_channelSocket(host))), 2);

  RESULT again;
  EXPECT_EQ(Fetch("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", &again), HT_LOADED);
  EXPECT_EQ(again.body.data, "abc");
  EXPECT_EQ(server.Accepted(), 1);
}

TEST_F(HttpsTest, BadChainsFailWithoutAsking) {
  struct CASE {
    const char* what;
    X509* cert;
    bool trust;
  } cases[] = {
      {"unknown root", certificates.good, false},
      {"expired", certificates.expired, true},
      {"another name", certificates.other, true},
  };
  for (const CASE& c : cases) {
    if (c.trust) TrustTestCA();
    Serve(c.cert);
    RESULT result;
    server.Add({kOk, {}, false});
    Launch(std::string("/") + c.what, &result);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << c.what;
    // The handshake, run by the request's first write, answers -1.
    EXPECT_EQ(result.status, HT_ERROR) << c.what;
    EXPECT_EQ(result.body.data, "") << c.what;
    EXPECT_TRUE(asked.codes.empty()) << c.what;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpsTest, ASelfSignedLeafIsPutToTheUserOnce) {
  Serve(certificates.selfSigned);
  RESULT refused;
  server.Add({kOk, {}, false});
  Launch("/no", &refused);
  ASSERT_TRUE(loop.RunUntil([&] { return refused.done; }));
  EXPECT_EQ(refused.status, HT_ERROR);
  EXPECT_EQ(refused.body.data, "");
  ASSERT_EQ(asked.codes, std::vector<int>{HT_PROMPT_CERTIFICATE});
  EXPECT_EQ(asked.shown[0], "SHA-256 " + CERTIFICATES::Fingerprint(certificates.selfSigned));

  // Yes pins it for the host and port: a new connection does not ask again.
  asked = ASKED();
  asked.yes = true;
  RESULT accepted;
  EXPECT_EQ(Fetch(kOk, &accepted), HT_LOADED);
  EXPECT_EQ(accepted.body.data, "hello");
  EXPECT_EQ(asked.codes, std::vector<int>{HT_PROMPT_CERTIFICATE});
  HTHost_closeChannel(HTHost_new("localhost", uint16_t(server.port)));
  RESULT pinned;
  EXPECT_EQ(Fetch(kOk, &pinned), HT_LOADED);
  EXPECT_EQ(asked.codes.size(), 1u);
  EXPECT_EQ(server.Accepted(), 3);
}

// A refused handshake tells its request why; a self-signed certificate made
// for another host is refused without a question that "yes" could not help.
TEST_F(HttpsTest, RefusedHandshakesSayWhy) {
  struct CASE {
    const char* what;
    X509* cert;
    const char* host;
    bool oldServer;      // the server speaks TLS 1.0 only
    const char* reason;  // a part of the reason
  } cases[] = {
      {"unknown root", certificates.good, "localhost", false, "local issuer"},
      {"expired", certificates.expired, "localhost", false, "expired"},
      {"another name", certificates.other, "localhost", false, "mismatch"},
      {"self-signed for another host", certificates.selfSigned, "127.0.0.1", false, "another host"},
      {"TLS 1.0 only", certificates.good, "localhost", true, "TLS alert"},
  };
  for (const CASE& c : cases) {
    if (&c != cases) TrustTestCA();  // the first case has no trusted root
    Serve(c.cert);
    SSL_CTX_set_max_proto_version(serverContext, c.oldServer ? TLS1_VERSION : 0);
    if (c.oldServer) SSL_CTX_set_security_level(serverContext, 0);
    RESULT result;
    server.Add({kOk, {}, false});
    HTRequest* r = Launch(std::string("/") + c.what, &result, c.host);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << c.what;
    EXPECT_EQ(result.status, HT_ERROR) << c.what;
    const char* failure = HTRequest_failure(r);
    ASSERT_NE(failure, nullptr) << c.what;
    EXPECT_NE(std::string(failure).find(c.reason), std::string::npos) << c.what << ": " << failure;
    EXPECT_TRUE(asked.codes.empty()) << c.what;
  }
  SSL_CTX_set_max_proto_version(serverContext, 0);
  SSL_CTX_set_security_level(serverContext, 1);
  EXPECT_TRUE(server.Requests().empty());
}

// Records that arrive together are read in one go: answers in several
// records, larger than one, or ended by the server's close arrive whole, and
// the kept connection answers the next request.
TEST_F(HttpsTest, AnswersInManyRecordsArriveWholeAndTheConnectionServesTheNext) {
  TrustTestCA();
  std::string large(100000, 'x');
  for (size_t i = 0; i < large.size(); i += 997) large[i] = char('a' + i % 26);
  const std::string big = BigBody();
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n";
  struct CASE {
    const char* what;
    ANSWER answer;
    std::string body;
  } cases[] = {
      {"head and body in separate records", {head + "hello", {head.size()}, false}, "hello"},
      {"a body of several records", {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + large, {}, false}, large},
      {"more records than one read event takes",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, {}, false},
       big},
      {"chunks in separate records", {chunked, {chunked.size() - 20, chunked.size() - 5}, false}, "abcdefg"},
      {"a body ended by the close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large, {}, true}, large},
  };
  for (const CASE& c : cases) {
    server.Add(c.answer);
    RESULT result;
    Launch("/x", &result);
    ASSERT_TRUE(loop.RunUntil([&] { return result.done; })) << c.what;
    EXPECT_EQ(result.status, HT_LOADED) << c.what;
    EXPECT_TRUE(result.body.data == c.body) << c.what << ": " << result.body.data.size() << " bytes";
    RESULT next;
    EXPECT_EQ(Fetch(kOk, &next), HT_LOADED) << c.what;
    EXPECT_EQ(next.body.data, "hello") << c.what;
  }
  // The closed connection's successor only was opened anew.
  EXPECT_EQ(server.Accepted(), 2);
}

TEST_F(HttpsTest, ALargeBodyGoesOutWholeThroughStoppedWrites) {
  TrustTestCA();
  ExpectPosted(BigBody(), "4 MB");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The server reads nothing after the handshake until the client has met a
// full socket, then reads a little at a time: every TLS write that wanted the
// socket is repeated as it was, and the body arrives once and in order.
TEST_F(HttpsTest, ABodyStoppedByAFullSocketArrivesOnceAndInOrder) {
  TrustTestCA();
  int small = 4096;
  ASSERT_EQ(setsockopt(server.listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  readGate.Arm();
  ExpectPosted(PatternedBody(6u << 20), "6 MB");
  EXPECT_GT(blocked, 0);  // the full socket was met
}

// The first write starts the handshake and waits for the server's answer (a
// write that wants a read): the read that completes the handshake must wake
// the stopped writer, whatever the body's size.
TEST_F(HttpsTest, ABodyWrittenBeforeTheHandshakeIsAnsweredGoesOut) {
  TrustTestCA();
  struct CASE {
    const char* what;
    std::string body;
  } cases[] = {
      {"a short body", "name=value"},
      {"a body past the socket's buffers", BigBody()},
  };
  for (const CASE& c : cases) {
    gate.Arm();
    HTHost_closeChannel(HTHost_new("localhost", uint16_t(server.port)));  // a fresh handshake each time
    ExpectPosted(c.body, c.what);
  }
  EXPECT_EQ(server.Accepted(), 2);
}

// A 3 MB header block is refused before the handshake or any byte, and the
// next request goes out; a block near the limit, written while the server
// holds its handshake, arrives whole and once.
TEST_F(HttpsTest, HeaderBlocksNearTheLimitArriveWholeAndPastItAreRefused) {
  TrustTestCA();
  struct CASE {
    const char* what;
    size_t size;  // of the header's value
    int status;
  } cases[] = {
      {"3 MB", 3u << 20, HT_HEADERS_TOO_LARGE},
      {"near the limit", HT_HEADER_BLOCK_MAX - 4096, HT_LOADED},
  };
  size_t sent = 0;
  for (const CASE& c : cases) {
    const std::string value = PatternedValue(c.size);
    if (c.status == HT_LOADED) server.Add({kOk, {}, false});
    gate.Arm();
    RESULT result;
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, &result);
    HTRequest_setInputStream(r, result.body.stream());
    HTRequest_addExtraHeader(r, "X-Fill", value.c_str());
    HTRequest_setNominalAddress(r, ("https://localhost:" + std::to_string(server.port) + "/fill").c_str());
    ASSERT_EQ(HTLaunch(r, 0), 1) << c.what;
    // The held handshake goes on after the client has had a round of events.
    ASSERT_TRUE(loop.RunUntil([&] {
      gate.Open();
      return result.done;
    })) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    std::vector<std::string> got = server.Requests();
    if (c.status != HT_LOADED) {
      EXPECT_EQ(got.size(), sent) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), ++sent) << c.what;
    EXPECT_EQ(result.body.data, "hello") << c.what;
    const std::string& text = got.back();
    EXPECT_EQ(text.rfind("GET /fill HTTP/1.1\r\n", 0), 0u) << c.what;
    std::string header = "\r\nX-Fill: " + value + "\r\n";
    size_t at = text.find("\r\nX-Fill: ");
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_TRUE(text.compare(at, header.size(), header) == 0)
        << c.what << ": first difference at " << FirstDifference(text.substr(at), header);
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4) << c.what;
  }
}

TEST(HttpsRecordTest, RecordsAreSharedPerSocketAndKeepTheContext) {
  ASSERT_EQ(HTCipher_attach(RuntimeFolder().c_str()), 1);
  ASSERT_EQ(HTSSL_init(), 1);
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  HTHost* one = HTHost_new("one.example", 443);
  HTHost* two = HTHost_new("two.example", 443);
  HTSSL* reader = HTSSL_new(one, a[0]);
  HTSSL* writer = HTSSL_new(one, a[0]);
  HTSSL* other = HTSSL_new(two, b[0]);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader, writer);
  EXPECT_EQ(HTSSL_references(reader), 2);
  EXPECT_NE(other, reader);
  EXPECT_EQ(HTSSL_find(b[0]), other);
  // While a connection is left the context stays.
  HTSSL_terminate();
  EXPECT_TRUE(HTSSL_isInitialized());
  HTSSL_free(reader);
  EXPECT_EQ(HTSSL_find(a[0]), writer);
  HTSSL_free(writer);
  EXPECT_EQ(HTSSL_find(a[0]), nullptr);
  HTSSL_free(other);
  HTSSL_terminate();
  EXPECT_FALSE(HTSSL_isInitialized());
  EXPECT_EQ(HTSSL_new(one, a[0]), nullptr);  // no context, no record
  HTHost_deleteAll();
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}
