// The FTP client: its reply reader and address parsers on their own, then
// whole requests driven by the poll loop against a scripted server on
// 127.0.0.1 that records every command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <string>
#include <vector>

#include "FtpServer.h"
#include "HTAnchor.h"
#include "HTFTP.h"
#include "HTFTPDir.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTUser.h"
#include "HTUtils.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "PythonPeer.h"
#include "StreamSupport.h"

namespace {
// The first tests feed text straight to the reply reader and the parsers. The rest launch real
// requests: the fixture installs a poll loop as the event manager, Fetch starts a request and runs
// the loop until it has completed, and the server thread records what it was sent. A test fills
// the server's tables, starts it, fetches, and then compares both the result and the exact command
// sequence. The last test swaps the scripted server for a Python one. Teardown has a fixed order,
// because requests point at results on the test's stack.
struct REPLY {
  int status;
  int code;
  std::string text;
};

// Feeds the bytes in pieces of `cut` and collects the replies.
std::vector<REPLY> Replies(const std::string& bytes, size_t cut, int* failure = nullptr) {
  // One reader takes the pieces in turn, so it has to carry a half-read line from one call to the
  // next.
  HTFTPReplyReader r;
  HTFTPReplyReader_init(&r);
  std::vector<REPLY> out;
  for (size_t at = 0; at < bytes.size(); at += cut) {
    std::string piece = bytes.substr(at, cut);
    int offset = 0;
    // A call may stop before the end of the piece when a reply is complete, so the rest is offered
    // again from the new offset.
    while (offset < int(piece.size())) {
      int used = 0;
      int status = HTFTPReplyReader_feed(&r, piece.data() + offset, int(piece.size()) - offset, &used);
      if (status < 0) {
        // Replies completed before the error are still returned.
        if (failure) *failure = status;
        return out;
      }
      // Other non-negative results mean that the reply needs more bytes.
      if (status == HT_LOADED) out.push_back({status, r.code, r.text});
      offset += used;
    }
  }
  return out;
}
}  // namespace

TEST(FtpReplyTest, RepliesWhateverTheCuts) {
  // A multi-line reply counts once and keeps the text of its first line. The over-long line keeps
  // 124 of its 300 characters, which with the code and the space makes 128.
  struct CASE {
    std::string bytes;
    std::vector<std::pair<int, std::string>> replies;
  } cases[] = {
      {"220 ready\r\n", {{220, "ready"}}},
      {"220-Welcome\r\n220-to the\r\n220 server\r\n331 pass\r\n", {{220, "Welcome"}, {331, "pass"}}},
      // A continuation line without a code ends the reply.
      {"211-Features\r\n MDTM\r\n211 End\r\n", {{211, "Features"}, {211, "End"}}},
      // Anything between CR and LF is dropped; a bare LF ends a line too.
      {"200 ok\rjunk\n250 fine\n", {{200, "ok"}, {250, "fine"}}},
      {"226\r\n", {{226, ""}}},
      // An over-long line is scanned at once and the rest of it dropped.
      {"150 " + std::string(300, 'x') + "\r\n226 done\r\n", {{150, std::string(124, 'x')}, {226, "done"}}},
  };
  for (const CASE& c : cases) {
    // Single bytes, threes and the whole text must give the same replies, so cuts inside a code or
    // between CR and LF are covered.
    for (size_t cut : {size_t(1), size_t(3), c.bytes.size()}) {
      std::vector<REPLY> got = Replies(c.bytes, cut);
      ASSERT_EQ(got.size(), c.replies.size()) << c.bytes << " cut " << cut;
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].code, c.replies[i].first) << c.bytes;
        EXPECT_EQ(got[i].text, c.replies[i].second) << c.bytes;
      }
    }
  }
}

TEST(FtpReplyTest, AReplyEndsWhereItsLastLineEndsAndFlagsAlreadyLoggedIn) {
  HTFTPReplyReader r;
  HTFTPReplyReader_init(&r);
  std::string two = "530 You are ALREADY logged in\r\n200 next\r\n";
  int used = 0;
  EXPECT_EQ(HTFTPReplyReader_feed(&r, two.data(), int(two.size()), &used), HT_LOADED);
  // The first reply is 31 bytes with its line end, and the reader must not touch what follows it.
  EXPECT_EQ(used, int(two.find("200")));
  EXPECT_TRUE(r.alreadyLoggedIn);
  // The count is relative to the pointer passed in, so the second call starts at the old value and
  // then overwrites it.
  EXPECT_EQ(HTFTPReplyReader_feed(&r, two.data() + used, int(two.size()) - used, &used), HT_LOADED);
  EXPECT_EQ(r.code, 200);
  // The flag belongs to one reply and is cleared for the next.
  EXPECT_FALSE(r.alreadyLoggedIn);
  int failure = 0;
  // A first line without a code is an error, not text to skip.
  EXPECT_TRUE(Replies("hello there\r\n", 4, &failure).empty());
  EXPECT_EQ(failure, HT_ERROR);
}

TEST(FtpReplyTest, PassiveRepliesNeedSixNumbersUpTo255) {
  unsigned char a[4] = {};
  int port = 0;
  ASSERT_EQ(HTFTPParsePassive("Entering Passive Mode (192,0,2,1,4,1)", a, &port), HT_OK);
  // The last two numbers are the high and low byte of the port: 4 * 256 + 1 = 1025.
  EXPECT_EQ(port, 1025);
  EXPECT_EQ(a[0], 192);
  EXPECT_EQ(a[3], 1);
  // The numbers may also follow an equals sign, and 255,255 is the highest port.
  ASSERT_EQ(HTFTPParsePassive("=127,0,0,1,255,255", a, &port), HT_OK);
  EXPECT_EQ(port, 65535);
  // These fail for too few numbers, values over 255, a sign or a space inside, or too many digits.
  // "0001" is refused although its value is 1, and the eleven-digit number must not wrap into
  // range.
  for (const char* bad : {"(192,0,2,1,4)", "(192,0,2,256,4,1)", "(192,0,2,1,4,1000)", "(1,2,3,4,5,-6)",
                          "(1,2,3,4,5, 6)", "(0001,2,3,4,5,6)", "no numbers", "", "(99999999999,1,1,1,1,1)"}) {
    EXPECT_EQ(HTFTPParsePassive(bad, a, &port), HT_ERROR) << bad;
  }
}

// The system reply gives a first guess. FTP_UNSURE is a flag that can be joined to a type, and it
// marks a guess that the folder reply may still settle.
TEST(FtpReplyTest, ServerTypesFromSystemAndFolderReplies) {
  struct CASE {
    const char* reply;
    int server;
  } system[] = {
      {"UNIX Type: L8MAC-OSMachTen", FTP_MACHTEN}, {"UNIX Type: L8", FTP_UNIX},
      {"VMS V5.5", FTP_VMS},                       {"VM/CMS", FTP_CMS},
      {"DCTS", FTP_DCTS},                          {"MAC-OS TCP/ConnectII", FTP_TCPC | FTP_UNSURE},
      {"MACOS Peter's Server 1.0", FTP_PEPPER},    {"Windows_NT version 5.0", FTP_WINNT},
      {"Plan 9", FTP_UNSURE},                      {"", FTP_UNSURE},
  };
  // The first case begins like plain UNIX but must come out as MachTen, so the longer pattern has
  // to be tried first.
  for (const CASE& c : system) EXPECT_EQ(HTFTPServerFromSystem(c.reply), c.server) << c.reply;
  // The quoted path decides: a leading slash means UNIX, a bracketed folder VMS, and no quotes
  // generic. With an unsure TCPC guess, a slash path turns it into NCSA, while "disk:" confirms it
  // and clears the flag.
  struct DIR_CASE {
    const char* reply;
    int before;
    int server;
  } folders[] = {
      {"\"/home/me\" is current", FTP_UNSURE, FTP_UNIX},
      {"\"DISK:[ME]\" is current", FTP_UNSURE, FTP_VMS},
      {"\"C:\\\"", FTP_UNSURE, FTP_GENERIC},
      {"no quotes", FTP_UNSURE, FTP_GENERIC},
      {"\"/\"", FTP_TCPC | FTP_UNSURE, FTP_NCSA},
      {"\"disk:\"", FTP_TCPC | FTP_UNSURE, FTP_TCPC},
  };
  for (const DIR_CASE& c : folders) EXPECT_EQ(HTFTPServerFromDirectory(c.reply, c.before), c.server) << c.reply;
}

// ---- whole requests ----

namespace {
// Requests and the loop live as long as the fixture, so a test can make several fetches in a row
// and have the connection reused between them.
class FtpLoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    // Registered for every status, so a failed request also ends the wait in Fetch.
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    // The modes are global, so each test starts from passive data and the type taken from the
    // address.
    HTFTP_setDataMode(FTP_DATA_PASV);
    HTFTP_setTransferMode(FTP_TRANSFER_URL);
  }
  void TearDown() override {
    // The RESULT objects were locals of the test body and are gone by now. The requests must let
    // go of them before the library shuts down.
    for (HTRequest* r : requests) {
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    // This comes before server.Stop, which waits for a session that ends only when the client's
    // connection closes. The requests are deleted after it, when the library no longer works on
    // them.
    HTLibTerminate();
    for (HTRequest* r : requests) HTRequest_delete(r);
    server.Stop();
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    // The clock and the callbacks are put back before the fixture's loop is destroyed.
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
    HTFTP_setDataMode(FTP_DATA_PASV);
  }
  // Call it after Start, when the port is known. A login is given with its closing "@", as in
  // "me:pass@".
  std::string Address(const std::string& path, const std::string& login = "") {
    return "ftp://" + login + "127.0.0.1:" + std::to_string(server.port) + path;
  }
  int Fetch(const std::string& address, RESULT* result, int method = METHOD_GET) {
    HTRequest* r = HTRequest_new();
    // The request is kept until TearDown, since its connection may serve a later fetch.
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setMethod(r, method);
    HTRequest_setInputStream(r, result->body.stream());
    HTRequest_setNominalAddress(r, address.c_str());
    // A launch that is turned down has nothing to wait for, and counts as an error.
    if (HTLaunch(r, 0) != 1) return HT_ERROR;
    // If the loop gives up, the failure is recorded and the status is returned as it stands.
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; })) << address;
    return result->status;
  }
  // The command lines after the login.
  std::vector<std::string> AfterLogin() {
    std::vector<std::string> all = server.Commands();
    std::vector<std::string> rest;
    // rfind from position 0 gives 0 only when the line starts with the text. A line is kept when
    // both results are non-zero, so logins repeated after REIN are left out too.
    for (const std::string& c : all)
      if (c.rfind("USER ", 0) && c.rfind("PASS ", 0)) rest.push_back(c);
    return rest;
  }
  LOOP loop;
  FTP_SERVER server;
  std::vector<HTRequest*> requests;
};

// Line feeds and spaces are taken out so the checks don't depend on the page layout. Tags shrink
// as well: "<A HREF" is searched for as "<AHREF".
std::string Squash(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\n' && c != ' ') out += c;
  return out;
}
}  // namespace

TEST_F(FtpLoopbackTest, AFileIsRetrievedOverAPassiveConnection) {
  std::string content;
  // The content is far larger than one read, so it arrives in many pieces.
  for (int i = 0; i < 200000; i++) content += char('a' + i % 26);
  server.files["/pub/big.bin"] = content;
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/pub/big.bin"), &result), HT_LOADED);
  // Comparing to true keeps a failure from printing both texts in full; only the size is shown.
  EXPECT_EQ(result.body.data == content, true) << result.body.data.size();
  std::vector<std::string> commands = server.Commands();
  const char* email = HTUserProfile_email(HTLib_userProfile());
  // The anonymous password is the profile's mail address, or a fixed text when there is none or it
  // is empty.
  std::string password = email && *email ? email : "ravore@";
  // A path with no type in the address is fetched as an image, and the whole path goes into one
  // RETR without any CWD.
  std::vector<std::string> expected = {"USER anonymous", "PASS " + password, "TYPE I", "PASV", "RETR /pub/big.bin"};
  EXPECT_EQ(commands, expected);
  ASSERT_EQ(server.dataPeers.size(), 1u);
  EXPECT_EQ(server.dataPeers[0], "127.0.0.1");
}

TEST_F(FtpLoopbackTest, LoginAndTypeFollowTheAddress) {
  server.files["/notes.txt"] = "line\r\n";
  server.greeting = "220-Welcome\r\n220-to the test\r\n220 server\r\n";
  server.Start();
  RESULT result;
  // The ";type=a" picks TYPE A and is cut from the path, and "%20" in the password is decoded to a
  // space. The three-line greeting must count as one reply, or the login would get out of step.
  EXPECT_EQ(Fetch(Address("/notes.txt;type=a", "me:se%20cret@"), &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "line\r\n");
  std::vector<std::string> expected = {"USER me", "PASS se cret", "TYPE A", "PASV", "RETR /notes.txt"};
  EXPECT_EQ(server.Commands(), expected);
}

TEST_F(FtpLoopbackTest, TheRootListingSendsABareList) {
  server.listings["/"] =
      "total 3\r\n"
      "-rw-r--r-- 1 o g 2048 Jan 01 12:00 b.txt\r\n"
      "drwxr-xr-x 2 o g 512 Jan 01 12:00 A\r\n"
      "-rw-r--r-- 1 o g 10 Jan 01 12:00 a\"<b>.txt\r\n";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/"), &result), HT_LOADED);
  // A listing needs the server type to be read properly, so SYST comes before LIST; no TYPE is
  // sent.
  std::vector<std::string> expected = {"PASV", "SYST", "LIST"};
  EXPECT_EQ(AfterLogin(), expected);
  // The raw bytes show that no space follows the verb.
  EXPECT_NE(server.Raw().find("\r\nLIST\r\n"), std::string::npos);
  std::string page = Squash(result.body.data);
  EXPECT_NE(page.find(">A/</A>"), std::string::npos) << page;
  // The folder comes before the file although the server listed it second, so the page is sorted.
  EXPECT_LT(page.find(">A/</A>"), page.find(">b.txt</A>"));
  // The "total" line of the listing isn't an entry and must not turn into a link.
  EXPECT_EQ(page.find(">total"), std::string::npos);
  // A name with markup in it stays text and its link stays one attribute.
  EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
  // The quote and brackets are percent-coded inside the link, while in the visible text "<"
  // becomes an entity.
  EXPECT_NE(page.find("<AHREF=\"a%22%3Cb%3E.txt\">a\"&lt;b>.txt</A>"), std::string::npos) << page;
}

TEST_F(FtpLoopbackTest, AFolderAddressIsListedWithItsPath) {
  server.listings["/pub"] = "-rw-r--r-- 1 o g 10 Jan 01 12:00 one\r\n";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/pub/"), &result), HT_LOADED);
  // The final slash asks for a listing and is not sent: "/pub/" becomes "LIST /pub".
  std::vector<std::string> expected = {"PASV", "SYST", "LIST /pub"};
  EXPECT_EQ(AfterLogin(), expected);
  EXPECT_NE(Squash(result.body.data).find(">one</A>"), std::string::npos);
}

// The version after the semicolon is dropped and names are put in lower case. A size of 4 blocks
// of 512 bytes is shown as 2K, and a name ending in ".DIR" becomes a folder link.
TEST_F(FtpLoopbackTest, AVmsListingReadsNamesBlocksAndFolders) {
  server.system = "215 VMS V5.5\r\n";
  server.listings["/"] =
      "README.TXT;3 4 1-JAN-2000 12:00 [OWNER] (RWED)\r\n"
      "SUB.DIR;1 1 1-JAN-2000 12:00 [OWNER] (RWED)\r\n";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/"), &result), HT_LOADED);
  std::string page = Squash(result.body.data);
  EXPECT_NE(page.find(">readme.txt</A>"), std::string::npos) << page;
  EXPECT_NE(page.find(">2K<"), std::string::npos) << page;
  EXPECT_NE(page.find(">sub/</A>"), std::string::npos) << page;
}

TEST_F(FtpLoopbackTest, ARefusedRetrievalWalksTheFoldersThenTriesAListing) {
  struct CASE {
    std::string refusal;
    bool listed;
  } cases[] = {{"500 not a plain file\r\n", true}, {"550 no such file\r\n", false}};
  // The full path is refused in both cases, which forces the walk; the refusal of the last name
  // then decides how it ends.
  server.replies["RETR /a/b/c"] = "501 refused\r\n";
  server.listings["/a/b/c"] = "-rw-r--r-- 1 o g 10 Jan 01 12:00 inside\r\n";
  server.Start();
  for (const CASE& c : cases) {
    {
      // The session thread writes the records, so they are cleared under its lock.
      std::lock_guard<std::mutex> lock(server.m);
      server.commands.clear();
      server.replies["RETR c"] = c.refusal;
    }
    RESULT result;
    int status = Fetch(Address("/a/b/c"), &result);
    // The walk starts at the root and enters one folder at a time, then asks for the bare name.
    // One PASV covers both RETRs, because the first was refused before any data moved.
    std::vector<std::string> expected = {"TYPE I", "PASV", "RETR /a/b/c", "CWD /", "CWD a", "CWD b", "RETR c"};
    if (c.listed) {
      EXPECT_EQ(status, HT_LOADED);
      // After a 500 the name may be a folder, so a listing is tried with a new PASV. After a 550
      // the request ends with an error.
      for (const char* more : {"PASV", "SYST", "LIST c"}) expected.push_back(more);
      EXPECT_NE(Squash(result.body.data).find(">inside</A>"), std::string::npos);
    } else {
      EXPECT_EQ(status, HT_ERROR);
    }
    EXPECT_EQ(AfterLogin(), expected) << c.refusal;
    // Dropping the hosts makes the next case log in on a new connection. Otherwise its commands
    // would begin with REIN and SYST could be missing.
    HTHost_deleteAll();
    HTHost_enableLaunch();
  }
}

TEST_F(FtpLoopbackTest, APassiveReplyNamingAnotherHostIsUsedForItsPortOnly) {
  // Nothing in the test listens there, so the fetch succeeds only if the client keeps the control
  // connection's address and takes just the port.
  server.passiveAddress = "10,9,8,7";
  server.files["/f"] = "data";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/f"), &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "data");
  ASSERT_EQ(server.dataPeers.size(), 1u);
  EXPECT_EQ(server.dataPeers[0], "127.0.0.1");
}

TEST_F(FtpLoopbackTest, ActiveModeSendsPortAndTakesDataOnlyFromTheServer) {
  // Zero leaves the passive flag out, so the client listens and announces its address with PORT.
  HTFTP_setDataMode(0);
  server.files["/f"] = "active data";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch(Address("/f"), &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "active data");
  std::vector<std::string> commands = AfterLogin();
  ASSERT_EQ(commands.size(), 3u);
  // The port differs from run to run, so only the address part is compared.
  EXPECT_EQ(commands[1].rfind("PORT 127,0,0,1,", 0), 0u) << commands[1];
  // A data connection from another address is refused.
  server.activeFrom = "127.0.0.2";
  RESULT other;
  EXPECT_EQ(Fetch(Address("/f"), &other), HT_ERROR);
  // No bytes from the other address may reach the body.
  EXPECT_EQ(other.body.data, "");
}

TEST_F(FtpLoopbackTest, LoginsAndPathsThatWouldAddCommandsSendNothing) {
  server.files["/f"] = "x";
  server.Start();
  // Each address decodes to a line end or a zero byte in the user name, password or path. A line
  // end sent as it is would close the command and make "DELE x" the next one; a zero byte would
  // end a C string early.
  for (std::string address : {Address("/f", "a%0D%0ADELE%20x@"), Address("/f", "a:b%0ADELE%20x@"),
                              Address("/f%0D%0ADELE%20x"), Address("/f%00x"), Address("/f", "a:b%00c@")}) {
    RESULT result;
    EXPECT_EQ(Fetch(address, &result), HT_ERROR) << address;
  }
  // The refusal comes before a connection is opened, not just before the command.
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_TRUE(server.Commands().empty());
}

TEST_F(FtpLoopbackTest, AnUploadStoresTheBody) {
  server.Start();
  RESULT result;
  // Fetch isn't used because the entity has to be attached before the launch.
  HTRequest* r = HTRequest_new();
  requests.push_back(r);
  HTRequest_setContext(r, &result);
  HTRequest_setMethod(r, METHOD_PUT);
  HTRequest_setInputStream(r, result.body.stream());
  std::string address = Address("/up/new.txt");
  HTRequest_setNominalAddress(r, address.c_str());
  std::string body(100000, 'u');
  HTAnchor* entity = HTAnchor_new();
  HTAnchor_setDocument(entity, body.c_str());
  HTAnchor_setLength(entity, int64_t(body.size()));
  // The length is set explicitly, and the body of 100000 bytes is large enough to need several
  // writes.
  HTRequest_setEntityAnchor(r, entity);
  ASSERT_EQ(HTLaunch(r, 0), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return result.done; }));
  EXPECT_EQ(result.status, HT_LOADED);
  // The server stores the body before it sends the 226.
  EXPECT_EQ(server.stored["/up/new.txt"] == body, true);
  std::vector<std::string> expected = {"TYPE I", "PASV", "STOR /up/new.txt"};
  EXPECT_EQ(AfterLogin(), expected);
}

TEST_F(FtpLoopbackTest, ASecondRequestReusesTheLoginWithRein) {
  server.files["/one"] = "1";
  server.listings["/"] = "-rw-r--r-- 1 o g 10 Jan 01 12:00 one\r\n";
  server.Start();
  RESULT first, second, third;
  EXPECT_EQ(Fetch(Address("/"), &first), HT_LOADED);
  EXPECT_EQ(Fetch(Address("/one"), &second), HT_LOADED);
  EXPECT_EQ(second.body.data, "1");
  // The third fetch goes back to the listing to show what is remembered from the first.
  EXPECT_EQ(Fetch(Address("/"), &third), HT_LOADED);
  EXPECT_EQ(server.Accepted(), 1);
  std::vector<std::string> commands = AfterLogin();
  // REIN starts each later request on the same connection, and the login that follows it is
  // filtered out. The last listing has no SYST, because the server type is already known.
  std::vector<std::string> expected = {"PASV", "SYST", "LIST", "REIN", "TYPE I", "PASV", "RETR /one",
                                       "REIN", "PASV", "LIST"};
  EXPECT_EQ(commands, expected);
}

// ---- a real server ----

TEST_F(FtpLoopbackTest, ARealServerServesAFileByteExactAndAListing) {
  // mkdtemp writes the final name into this array, so it can't be a literal.
  char folder[] = "/tmp/ftptestXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string content(10 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  // Random bytes include zeros and line ends, so a conversion or a cut at a zero would show. The
  // fixed seed keeps the content the same on each run.
  for (char& c : content) c = char(random());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server reads it.
  std::ofstream(std::string(folder) + "/big.bin", std::ios::binary) << content;
  ASSERT_EQ(mkdir((std::string(folder) + "/sub").c_str(), 0700), 0);
  // Port 0 lets the system pick a free one, and the script prints it at once so the test can learn
  // it. The folder passed as argument is the anonymous user's root.
  const char* script =
      "import sys, logging\n"
      "from pyftpdlib.authorizers import DummyAuthorizer\n"
      "from pyftpdlib.handlers import FTPHandler\n"
      "from pyftpdlib.servers import FTPServer\n"
      "logging.disable(logging.CRITICAL)\n"
      "a = DummyAuthorizer()\n"
      "a.add_anonymous(sys.argv[1])\n"
      "FTPHandler.authorizer = a\n"
      "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
      "print(s.socket.getsockname()[1], flush=True)\n"
      "s.serve_forever()\n";
  PYTHON_PEER peer;
  ASSERT_TRUE(peer.Start(script, {folder})) << peer.error << " (python3-pyftpdlib: tools/install-deps.sh)";
  std::string base = "ftp://127.0.0.1:" + std::to_string(peer.port);
  RESULT file;
  EXPECT_EQ(Fetch(base + "/big.bin", &file), HT_LOADED);
  EXPECT_EQ(file.body.data.size(), content.size());
  EXPECT_EQ(file.body.data == content, true);
  RESULT listing;
  EXPECT_EQ(Fetch(base + "/", &listing), HT_LOADED);
  std::string page = Squash(listing.body.data);
  EXPECT_NE(page.find(">big.bin</A>"), std::string::npos) << page;
  // 10 * 1024 * 1024 bytes is shown as 10M.
  EXPECT_NE(page.find(">10M<"), std::string::npos) << page;
  EXPECT_NE(page.find(">sub/</A>"), std::string::npos) << page;
  // The server is stopped before its folder is removed.
  peer.Stop();
  std::string command = std::string("rm -rf ") + folder;
  EXPECT_EQ(system(command.c_str()), 0);
}
