// The gopher client: request lines made from addresses, menus and phone-book
// answers written as pages, and whole requests against a scripted server on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTGopher.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTUtils.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "StreamSupport.h"

namespace {
std::string Squash(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\n' && c != ' ') out += c;
  return out;
}

// A menu page made from the answer, written in pieces of `cut`; `status`
// gets the last write's answer.
std::string Page(const std::string& answer, size_t cut, bool cso = false, int* status = nullptr,
                 const char* address = "gopher://h/1") {
  HTLibInit(0);
  COLLECTOR out;
  HTRequest* r = HTRequest_new();
  HTRequest_setNominalAddress(r, address);
  HTRequest_setResponse(r, HTResponse_new());
  HTRequest_setInputStream(r, out.stream());
  HTStream* s = GopherMenu_new(r, address, cso);
  int last = HT_OK;
  for (size_t at = 0; at < answer.size() && last == HT_OK; at += cut)
    last = HTStream_write(s, answer.data() + at, int(std::min(cut, answer.size() - at)));
  HTStream_close(s, HT_CLOSE_NORMAL);
  if (status) *status = last;
  HTRequest_delete(r);
  HTLibTerminate();
  return out.data;
}
}  // namespace

TEST(GopherCommandTest, AddressesBecomeRequestLines) {
  struct CASE {
    const char* address;
    char type;
    const char* line;  // null: a search page, nothing sent
  } cases[] = {
      {"gopher://h/", '1', "\r\n"},
      {"gopher://h", '1', "\r\n"},
      {"gopher://h/1/pub", '1', "/pub\r\n"},
      {"gopher://h/0a%20b", '0', "a b\r\n"},
      {"gopher://h/1dir%2Bx", '1', "dir+x\r\n"},
      {"gopher://h/7search?a+b", '7', "search\ta b\r\n"},
      {"gopher://h/7search?a%2Bb", '7', "search\ta+b\r\n"},
      {"gopher://h/7search", '7', nullptr},
      {"gopher://h/7search?", '7', nullptr},
      {"gopher://h/2cso?name+x", '2', "query name x\r\n"},
      {"gopher://h/2cso", '2', nullptr},
      // A selector cannot carry a second line.
      {"gopher://h/0file%0D%0Ajunk", '0', "file\r\n"},
      {"gopher://h/0file%00junk", '0', "file\r\n"},
  };
  for (const CASE& c : cases) {
    char type = 0;
    char* command = nullptr;
    bool sends = HTGopherCommand(c.address, &type, &command);
    EXPECT_EQ(type, c.type) << c.address;
    EXPECT_EQ(sends, c.line != nullptr) << c.address;
    if (c.line) {
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(std::string(command), c.line) << c.address;
    }
    free(command);
  }
}

TEST(GopherMenuTest, ItemsBecomeLinksWithIcons) {
  std::string menu =
      "iWelcome here\tfake\t(NULL)\t0\r\n"
      "1Docs\t/docs\thost.example\t70\r\n"
      "1Zero\t/z\thost.example\t0\r\n"
      "0Read me\t/r m\thost.example\t7070\textra\tfields\r\n"
      "wWeb\thttp://w.example/\thost.example\t70\r\n"
      "wScript\tjavascript:alert(1)\thost.example\t70\r\n"
      "8Login\tguest\tbbs.example\t23\r\n"
      "8Anon\t\tbbs.example\t23\r\n"
      "9No port\t/np\thost.example\r\n"
      "3Oops\terror.host\t1\r\n"
      ".\r\n"
      "1After\t/after\thost.example\t70\r\n";
  std::string expected;
  for (size_t cut : {size_t(1), size_t(5), menu.size()}) {
    int status = 0;
    std::string page = Squash(Page(menu, cut, false, &status));
    EXPECT_EQ(status, HT_LOADED);
    EXPECT_NE(page.find("<TITLE>GopherMenu</TITLE>"), std::string::npos) << page;
    EXPECT_NE(page.find("Welcomehere"), std::string::npos);
    EXPECT_NE(page.find("<IMGSRC=\"stock:icon/folder\"><AHREF=\"//host.example:70/1/docs\">Docs</A>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<AHREF=\"//host.example/1/z\">Zero</A>"), std::string::npos) << page;
    EXPECT_NE(page.find("<IMGSRC=\"stock:icon/.txt\"><AHREF=\"//host.example:7070/0/r%20m\">Readme</A>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<AHREF=\"http://w.example/\">Web</A>"), std::string::npos) << page;
    EXPECT_NE(page.find("<AHREF=\"javascript%3Aalert%281%29\">Script</A>"), std::string::npos) << page;
    EXPECT_NE(page.find("<AHREF=\"telnet://guest@bbs.example:23/\">Login</A>"), std::string::npos) << page;
    EXPECT_NE(page.find("<AHREF=\"telnet://bbs.example:23/\">Anon</A>"), std::string::npos) << page;
    EXPECT_EQ(page.find("Noport"), std::string::npos);
    EXPECT_NE(page.find("Oops"), std::string::npos);
    EXPECT_EQ(page.find("After"), std::string::npos);  // past the end line
    EXPECT_NE(page.find("</PRE></BODY></HTML>"), std::string::npos) << page;
    if (expected.empty()) expected = page;
    EXPECT_EQ(page, expected);
  }
}

TEST(GopherMenuTest, ServerTextCannotMakeElementsOrLeaveItsLink) {
  std::string menu =
      "1a\"<b>&c\t/x\"y<z>\th\"ost\t70\r\n"
      "1Port\t/p\thost\t70\"onclick=\"x\r\n"
      "1" + std::string(300, 'L') + "\t/long\thost\t70\r\n"
      "1Short\t/s\thost\t70\r\n";
  std::string page = Squash(Page(menu, 7));
  EXPECT_NE(page.find("<AHREF=\"//h%22ost:70/1/x%22y%3Cz%3E\">a\"&lt;b>&amp;c</A>"), std::string::npos) << page;
  EXPECT_EQ(page.find("onclick"), std::string::npos) << page;
  EXPECT_EQ(page.find("LLLL"), std::string::npos);
  EXPECT_NE(page.find(">Short</A>"), std::string::npos);
}

TEST(GopherMenuTest, PhoneBookRecordsFormOneList) {
  std::string answer =
      "102:There were 2 matches\r\n"
      "-200:1:name:Ann Smith\r\n"
      "-200:1:phone: 555 1234 \r\n"
      "-200:2:name:Bob Jones\r\n"
      "-200:2:email\r\n"
      "-200:noparts\r\n"
      "200:Ok.\r\n"
      "-200:3:name:Late\r\n";
  int status = 0;
  std::string page = Squash(Page(answer, 3, true, &status, "gopher://h/2cso?name+smith"));
  EXPECT_EQ(status, HT_LOADED);
  EXPECT_NE(page.find("<TITLE>CSOSearchforname+smith</TITLE>"), std::string::npos) << page;
  EXPECT_NE(page.find("Therewere2matches"), std::string::npos);
  size_t list = page.find("<DL>");
  ASSERT_NE(list, std::string::npos) << page;
  EXPECT_EQ(page.find("<DL>", list + 1), std::string::npos);
  EXPECT_NE(page.find("<DL><B><DT>name<DD>AnnSmith</B><DT>phone<DD>5551234<B><DT>name<DD>BobJones</B>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<DT>email<DD>Emptyvalue"), std::string::npos) << page;
  EXPECT_EQ(page.find("Late"), std::string::npos);
}

// ---- whole requests ----

namespace {
struct GOPHER_SERVER {
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  std::mutex m;
  std::string answer;
  std::vector<size_t> cuts;
  bool holdOpen = false;  // keep the connection until the client closes it
  std::vector<std::string> lines;
  int accepted = 0;

  void Start() {
    listenFd = ListenOnLoopback(port);
    thread = std::thread([this] {
      for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        std::string in;
        char buffer[1024];
        ssize_t n;
        while (in.find("\r\n") == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0)
          in.append(buffer, size_t(n));
        {
          std::lock_guard<std::mutex> lock(m);
          accepted++;
          lines.push_back(in);
        }
        size_t at = 0;
        std::vector<size_t> all = cuts;
        all.push_back(answer.size());
        for (size_t cut : all) {
          if (cut > at && write(fd, answer.data() + at, cut - at) < 0) break;
          at = cut;
          usleep(1000);  // separate reads are likelier; the result does not depend on it
        }
        if (holdOpen)
          while (read(fd, buffer, sizeof buffer) > 0) {
          }
        close(fd);
      }
    });
  }
  void Stop() {
    shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
};

class GopherLoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  }
  void TearDown() override {
    for (HTRequest* r : requests) {
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    HTLibTerminate();
    for (HTRequest* r : requests) HTRequest_delete(r);
    server.Stop();
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  int Fetch(const std::string& path, RESULT* result) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setInputStream(r, result->body.stream());
    std::string address = "gopher://127.0.0.1:" + std::to_string(server.port) + path;
    HTRequest_setNominalAddress(r, address.c_str());
    if (HTLaunch(r, 0) != 1) return HT_ERROR;
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; })) << address;
    return result->status;
  }
  LOOP loop;
  GOPHER_SERVER server;
  std::vector<HTRequest*> requests;
};
}  // namespace

TEST_F(GopherLoopbackTest, TheRootMenuEndsAtItsEndLineWhileTheServerStaysOpen) {
  server.answer = "1Docs\t/docs\thost.example\t70\r\n.\r\n";
  server.cuts = {3, 31};
  server.holdOpen = true;
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch("", &result), HT_LOADED);
  EXPECT_EQ(server.lines, std::vector<std::string>{"\r\n"});
  EXPECT_NE(Squash(result.body.data).find("<AHREF=\"//host.example:70/1/docs\">Docs</A>"), std::string::npos)
      << result.body.data;
}

TEST_F(GopherLoopbackTest, ADocumentIsReadUntilTheServerCloses) {
  server.answer = std::string(100000, 'g');
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch("/0/file.txt", &result), HT_LOADED);
  EXPECT_EQ(server.lines, std::vector<std::string>{"/file.txt\r\n"});
  EXPECT_EQ(result.body.data, server.answer);
}

TEST_F(GopherLoopbackTest, SearchesWithoutAQueryShowAPageAndAskNothing) {
  server.Start();
  struct CASE {
    const char* path;
    const char* heading;
  } cases[] = {{"/7find", "Searchable Gopher Index"}, {"/2cso", "Searchable Index of a CSO Name Server"}};
  for (const CASE& c : cases) {
    RESULT result;
    EXPECT_EQ(Fetch(c.path, &result), HT_LOADED);
    EXPECT_NE(result.body.data.find(c.heading), std::string::npos) << result.body.data;
    EXPECT_NE(result.body.data.find("<ISINDEX>"), std::string::npos) << result.body.data;
  }
  EXPECT_EQ(server.accepted, 0);
}

TEST_F(GopherLoopbackTest, AnIndexSearchSendsSelectorTabAndQuery) {
  server.answer = "0Hit\t/hit\thost\t70\r\n.\r\n";
  server.Start();
  RESULT result;
  EXPECT_EQ(Fetch("/7find?a+b", &result), HT_LOADED);
  EXPECT_EQ(server.lines, std::vector<std::string>{"find\ta b\r\n"});
  EXPECT_NE(Squash(result.body.data).find(">Hit</A>"), std::string::npos);
}
