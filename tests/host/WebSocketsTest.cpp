// The WebSocket opening handshake: keys, the accept value of RFC 6455's own
// example, the request headers and the check of the server's answer.
#include <gtest/gtest.h>

#include <string>

#include "HTCipher.h"
#include "RuntimeKit.h"
#include "host/WebSockets.h"

namespace {

// Checks the client side of the WebSocket handshake: making a key, deriving the accept value from
// it, listing the request headers and judging the server's answer. SetUp attaches the cipher
// module first, because the accept value needs its SHA-1. Headers builds answer lists in the order
// given, and most tests share one fixed key, so its accept value is known beforehand.
class Handshake : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(HTCipher_attach(RuntimeFolder().c_str()), 1); }
  static LIST<BTKV> Headers(std::initializer_list<std::pair<const char*, const char*>> rows) {
    LIST<BTKV> list;
    for (auto& row : rows) {
      BTKV header;
      header.key.Load(row.first);
      header.value.Load(row.second);
      list.AppendItem(&header);
    }
    return list;
  }
};

TEST_F(Handshake, KeysAreFreshBase64OfSixteenBytes) {
  TEXT<char> a, b;
  ASSERT_TRUE(VozuSessionKey(a));
  ASSERT_TRUE(VozuSessionKey(b));
  // Sixteen bytes are five groups of three and one byte over, so Base64 needs six groups of four
  // characters: 24 with the padding.
  EXPECT_EQ(a.count, 24);
  EXPECT_NE(std::string(a.data), std::string(b.data));
  TEXT<unsigned char> bytes;
  EXPECT_EQ(DecodeBase64(a.data, a.count, bytes), 16);
}

TEST_F(Handshake, TheAcceptValueOfTheStandardsExample) {
  TEXT<char> key("dGhlIHNhbXBsZSBub25jZQ=="), accept;
  ASSERT_TRUE(VozuSessionAccept(key, accept));
  EXPECT_EQ(std::string(accept.data), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(Handshake, RequestHeadersInOrder) {
  LIST<BTKV> headers;
  // The protocol list starts with a space on purpose: it must be sent unchanged, which is why two
  // spaces follow the colon in the expected text.
  TEXT<char> key("dGhlIHNhbXBsZSBub25jZQ=="), protocols(" chat,superchat");
  VozuSessionHeaders(headers, "http://a.test", key, protocols);
  std::string joined;
  for (auto it = headers.Top(); it; ++it) joined += std::string(it->key.data) + ": " + it->value.data + "\n";
  EXPECT_EQ(joined,
            "Connection: Upgrade\nUpgrade: websocket\nOrigin: http://a.test\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n"
            "Sec-WebSocket-Protocol:  chat,superchat\n");
  EXPECT_EQ(headers.LayItemCount(), VOZU_SESSION_HEADERS);
  LIST<BTKV> bare;
  VozuSessionHeaders(bare, nullptr, key, TEXT<char>());
  // All six headers appear above; a null origin and an empty protocol list each take one away,
  // leaving four.
  EXPECT_EQ(bare.LayItemCount(), VOZU_SESSION_HEADERS - 2) << "no Origin, no empty protocol list";
}

TEST_F(Handshake, OnlyAnExactUpgradeAnswerOpens) {
  TEXT<char> key("dGhlIHNhbXBsZSBub25jZQ==");
  const char* good = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
  struct ROW {
    const char* what;
    int status;
    LIST<BTKV> headers;
    bool opens;
  };
  // The first row is accepted, and each refused row changes one thing in it. The Connection value
  // is compared as a whole, so a list containing Upgrade does not pass, and the wrong accept value
  // lacks only its last character.
  ROW rows[] = {
      {"valid", 101, Headers({{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", good}}),
       true},
      {"names and values in any case", 101,
       Headers({{"CONNECTION", "upgrade"}, {"upgrade", "WebSocket"}, {"sec-websocket-accept", good}}), true},
      {"keep-alive listed", 101,
       Headers({{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", good}}),
       false},
      {"no Upgrade header", 101, Headers({{"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", good}}), false},
      {"a wrong accept", 101,
       Headers({{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo"}}),
       false},
      {"status 200", 200,
       Headers({{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", good}}), false},
  };
  for (ROW& row : rows) {
    TEXT<char16_t> protocol;
    EXPECT_EQ(VozuValidateSession(row.status, row.headers, key, protocol), row.opens) << row.what;
  }
  // The check is not given the protocols that were offered; it hands the server's choice back in
  // UTF-16.
  LIST<BTKV> chosen = Headers({{"Connection", "Upgrade"}, {"Upgrade", "websocket"},
                               {"Sec-WebSocket-Protocol", "chat"}, {"Sec-WebSocket-Accept", good}});
  TEXT<char16_t> protocol;
  EXPECT_TRUE(VozuValidateSession(101, chosen, key, protocol));
  EXPECT_EQ(std::u16string(protocol.data, size_t(protocol.count)), u"chat");
}

// A plain TEST, since the fixture's SetUp would bind the cipher module. The binding lasts for the
// whole process, so the test can do its work only when no Handshake test ran before it.
TEST(HandshakeWithoutCipher, NoDigestNoSocket) {
  // A process whose cipher module is not bound opens no socket.
  if (CipherFunctions.SHA1) GTEST_SKIP() << "bound by an earlier test of this process";
  TEXT<char> key("dGhlIHNhbXBsZSBub25jZQ=="), accept;
  EXPECT_FALSE(VozuSessionAccept(key, accept));
}

}  // namespace
