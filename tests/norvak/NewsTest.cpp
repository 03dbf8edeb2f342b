// The news client and its listings: reply lines and data blocks cut at every
// place, threaded and folded pages, and whole requests against a scripted
// news server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTNews.h"
#include "HTNewsDir.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTUser.h"
#include "HTUtils.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "StreamSupport.h"

namespace {
// The generator breaks lines at spaces: the text without either.
std::string Squash(const std::string& text) {
  // Tabs and carriage returns stay. Expected texts have to be written the same way, with an
  // attribute run into its tag name, as in AHREF.
  std::string out;
  for (char c : text)
    if (c != '\n' && c != ' ') out += c;
  return out;
}

// What a data reply passes on when written in pieces of `cut`; `last` gets
// the answer of the write that completed it.
std::string Received(const std::string& answer, size_t cut, int* last, std::string* rest = nullptr) {
  HTLibInit(0);
  COLLECTOR out;
  HTRequest* r = HTRequest_new();
  HTRequest_setResponse(r, HTResponse_new());
  HTRequest_setInputStream(r, out.stream());
  HTStream* s = HTNewsStatus_probe(r, "text/plain");
  *last = HT_OK;
  // Writing stops at the first answer other than HT_OK. The piece that got this answer counts as
  // given, so rest starts after it, even if the end line lay in its middle.
  size_t at = 0;
  while (at < answer.size() && *last == HT_OK) {
    size_t n = std::min(cut, answer.size() - at);
    *last = HTStream_write(s, answer.data() + at, int(n));
    at += n;
  }
  if (rest) *rest = answer.substr(at);
  HTStream_close(s, HT_CLOSE_NORMAL);
  HTRequest_delete(r);
  HTLibTerminate();
  return out.data;
}
}  // namespace

TEST(NewsReplyTest, DataEndsAtItsEndLineWhereverTheBytesAreCut) {
  // The status line and the end line are not data, and the doubled dot loses one. Cuts from single
  // bytes up to the whole reply split the line ends, the stuffed dot and the end line in turn, and
  // the bytes of a following reply must not reach the collector.
  std::string answer = "220 3 <a@b> article\r\nline\r\n..starts with a dot\r\n.\r\n";
  for (size_t cut = 1; cut <= answer.size(); cut++) {
    int last = 0;
    std::string got = Received(answer + "211 next reply\r\n", cut, &last);
    EXPECT_EQ(got, "line\r\n.starts with a dot\r\n") << cut;
    EXPECT_EQ(last, HT_LOADED) << cut;
  }
}

TEST(NewsReplyTest, TheRestOfALongReplyLineIsNeitherReplyNorData) {
  // The x's alone fill NEWS_STATUS_LINE characters, so "forged" lies past the limit. It has to be
  // skipped up to the line end rather than be taken for a new line, whether the reply comes in
  // pieces or in one write.
  std::string answer = "220 " + std::string(NEWS_STATUS_LINE, 'x') + "forged\r\nreal\r\n.\r\n";
  for (size_t cut : {size_t(1000), answer.size()}) {
    int last = 0;
    EXPECT_EQ(Received(answer, cut, &last), "real\r\n") << cut;
    EXPECT_EQ(last, HT_LOADED);
  }
}

// ---- listings ----

namespace {
// The page a converter makes of the lines.
std::string Listing(const char* address, bool overview, const std::string& lines) {
  HTLibInit(0);
  COLLECTOR out;
  HTRequest* r = HTRequest_new();
  HTRequest_setResponse(r, HTResponse_new());
  HTRequest_setInputStream(r, out.stream());
  HTRequest_setPhysicalAddress(r, address);
  HTRequest_setNominalAddress(r, address);
  HTStream* s = overview ? HTNewsGroup(r, nullptr, nullptr, nullptr, nullptr)
                         : HTNewsList(r, nullptr, nullptr, nullptr, nullptr);
  // Pieces of seven bytes cut the lines at shifting places. The close then completes the page and
  // takes in a last line that has no line end, so the collector is read after it.
  for (size_t at = 0; at < lines.size(); at += 7)
    HTStream_write(s, lines.data() + at, int(std::min<size_t>(7, lines.size() - at)));
  HTStream_close(s, HT_CLOSE_NORMAL);
  HTRequest_delete(r);
  HTLibTerminate();
  return Squash(out.data);
}

size_t At(const std::string& page, const std::string& text) {
  size_t at = page.find(text);
  EXPECT_NE(at, std::string::npos) << text << " in " << page;
  return at;
}
}  // namespace

TEST(NewsListingTest, ArticlesAreThreadedByReferencesAndSubjects) {
  // The fields are number, subject, author, date, id and references. Article 2 refers to article 1
  // and goes under it. Article 4 refers to an id that is not listed, so its subject decides: "re:
  // Other" goes under "Other", whatever the case of the prefix. An author appears by name where
  // there is one, before the brackets or in parentheses, and else by address.
  std::string lines =
      "1\tHello\tAnn Smith <ann@x.org>\tTue, 02 Jan 2024 10:00:00 GMT\t<a1@x>\t\t100\t5\r\n"
      "2\tRe: Hello\tbob@x.org (Bob Brown)\tTue, 02 Jan 2024 11:00:00 GMT\t<a2@x>\t<a1@x>\t100\t5\r\n"
      "3\tOther\tcid@x.org\tMon, 01 Jan 2024 09:00:00 GMT\t<a3@x>\t\t100\t5\r\n"
      "4\tre: Other\tDee <d@x.org>\tWed, 03 Jan 2024 09:00:00 GMT\t<a4@x>\t<gone@x>\r\n"
      "5\tNo id\tEve\tWed, 03 Jan 2024 09:00:00 GMT\t\t\r\n"
      "6\t<b>\"sharp\"</b>\tMal\tThu, 04 Jan 2024 09:00:00 GMT\t<a6@x>";  // no line end: still read
  std::string page = Listing("news:misc.test", true, lines);
  EXPECT_NE(page.find("<TITLE>Newsgroup:misc.test</TITLE>"), std::string::npos) << page;
  EXPECT_NE(page.find("<BASEHREF=\"news:misc.test\">"), std::string::npos) << page;
  // Threads in the order of their first article, replies one level deeper.
  size_t other = At(page, "<LI><AHREF=\"a3@x\">Other</A>bycid@x.org");
  // Article 3 is a day older than article 1, so its thread comes first although its number is
  // higher.
  size_t reOther = At(page, "<UL><LI><AHREF=\"a4@x\">re:Other</A>byDee</UL>");
  size_t hello = At(page, "<LI><AHREF=\"a1@x\">Hello</A>byAnnSmith");
  size_t reHello = At(page, "<UL><LI><AHREF=\"a2@x\">Re:Hello</A>byBobBrown</UL>");
  size_t sharp = At(page, "&lt;b>\"sharp\"&lt;/b>");
  EXPECT_LT(other, reOther);
  EXPECT_LT(reOther, hello);
  EXPECT_LT(hello, reHello);
  EXPECT_LT(reHello, sharp);
  EXPECT_EQ(page.find("No id"), std::string::npos);
  EXPECT_NE(page.find("<HR></BODY></HTML>"), std::string::npos) << page;
}

// Dates written as seconds from now all count from the listing's start: a
// clock that moves on every reading leaves equal dates equal, and the
// articles keep the order of their numbers.
TEST(NewsListingTest, RelativeDatesOfOneListingShareOneInstant) {
  static int64_t ticks;
  ticks = 1700000000;
  // Were the clock read for each line, article 2 would get T + 60 and article 1 T + 1 + 60, and
  // Second would come before First. With one instant both have T + 60 and the number decides;
  // article 3, at T + 59, leads.
  HTNewsDir_setClock([] { return ticks++; });
  std::string page = Listing("news:misc.test", true,
                             "2\tSecond\tAnn\t60\t<b@x>\r\n"
                             "1\tFirst\tBob\t60\t<a@x>\r\n"
                             "3\tThird\tCid\t59\t<c@x>\r\n");
  HTNewsDir_setClock(nullptr);
  size_t third = At(page, ">Third<"), first = At(page, ">First<"), second = At(page, ">Second<");
  EXPECT_LT(third, first);
  EXPECT_LT(first, second);
}

TEST(NewsListingTest, GroupsFoldIntoHierarchiesUnderTheirPattern) {
  // The dot separates levels: three names start with "a." and fold into one entry with their
  // count, while ab and b-c stand alone. Under a.b* the two names below a.b fold one level deeper.
  // A lone match such as a.x is shown as itself, not as a fold of one.
  std::string groups = "a.x 5 1 y\r\na.b.d 5 1 y\r\na.b.c 5 1 y\r\nab 5 1 y\r\nb-c 1 1 n\r\n";
  struct CASE {
    const char* address;
    std::vector<std::string> shown;  // in order
    std::vector<std::string> hidden;
  } cases[] = {
      {"news:*",
       {"<AHREF=\"a.*\">a.*</A>(3groups)", "<AHREF=\"ab\">ab</A>", "<AHREF=\"b-c\">b-c</A>"},
       {">a.b.c<", ">a.x<"}},
      {"news:a.b*", {"<AHREF=\"a.b.*\">a.b.*</A>(2groups)"}, {">a.x<", ">ab<", ">b-c<", ">a.b.c<"}},
      {"news:a.x*", {"<AHREF=\"a.x\">a.x</A>"}, {">a.b.c<", ">ab<"}},
  };
  for (const CASE& c : cases) {
    std::string page = Listing(c.address, false, groups);
    size_t last = 0;
    for (const std::string& s : c.shown) {
      size_t at = page.find(s);
      EXPECT_NE(at, std::string::npos) << c.address << ": " << s << " in " << page;
      // Skipped so that npos does not become the position the next text is compared with.
      if (at == std::string::npos) continue;
      EXPECT_GE(at, last) << c.address << ": " << s;
      last = at;
    }
    // The hidden texts include the signs around a link's text, so they match a group only where it
    // is an entry of its own.
    for (const std::string& s : c.hidden) EXPECT_EQ(page.find(s), std::string::npos) << c.address << ": " << s;
  }
}

// ---- whole requests ----

namespace {
// Serves one connection at a time. Its thread records commands and posted articles under m and
// gets its replies from answer, which therefore runs on that thread and should be set before a
// request is launched.
struct NEWS_SERVER {
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  std::mutex m;
  std::vector<std::string> commands;
  std::vector<std::string> articles;  // posted, as received up to their end line
  int accepted = 0;
  // The answer to a command line (without CR LF).
  std::function<std::string(const std::string&)> answer;
  std::vector<size_t> cuts;  // offsets where each answer is cut into separate writes

  void Start() {
    listenFd = ListenOnLoopback(port);
    thread = std::thread([this] {
      for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        {
          std::lock_guard<std::mutex> lock(m);
          accepted++;
        }
        Send(fd, "200 ready\r\n");
        Serve(fd);
        close(fd);
      }
    });
  }
  // The text's size is added as the last cut, so the remainder is sent too; offsets past the end
  // are clamped. With cuts {5, 17} a 30-byte reply goes out as 5, 12 and 13 bytes, and the 11-byte
  // greeting as 5 and 6.
  void Send(int fd, const std::string& text) {
    size_t at = 0;
    std::vector<size_t> all = cuts;
    all.push_back(text.size());
    for (size_t cut : all) {
      if (cut > text.size()) cut = text.size();
      if (cut > at && write(fd, text.data() + at, cut - at) < 0) return;
      at = cut;
      usleep(500);  // separate reads are likelier; the result does not depend on it
    }
  }
  void Serve(int fd) {
    std::string in;
    char buffer[4096];
    bool posting = false;
    for (;;) {
      size_t end;
      // What ends a unit depends on the mode: a line end for a command, the lone dot line for an
      // article. A stuffed dot line has two dots and does not match. Bytes after the unit stay in
      // `in` for the next turn.
      while ((end = in.find(posting ? "\r\n.\r\n" : "\r\n")) != std::string::npos) {
        std::string answerText;
        if (posting) {
          std::lock_guard<std::mutex> lock(m);
          articles.push_back(in.substr(0, end + 5));
          in.erase(0, end + 5);
          posting = false;
          answerText = "240 posted\r\n";
        } else {
          std::string line = in.substr(0, end);
          in.erase(0, end + 2);
          {
            std::lock_guard<std::mutex> lock(m);
            commands.push_back(line);
          }
          if (line == "QUIT") return;
          answerText = answer(line);
          // A 340 reply asks for the article, so what the client sends next is read as one and not
          // as commands.
          posting = answerText.rfind("340", 0) == 0;
        }
        Send(fd, answerText);
      }
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      in.append(buffer, size_t(n));
    }
  }
  void Stop() {
    shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(listenFd);
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(m);
    return commands;
  }
};

class NewsLoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    server.answer = [](const std::string&) { return std::string("500 what?\r\n"); };
    server.Start();
    // The news: addresses in these tests name no server, so the profile supplies it. This has to
    // follow Start, which fills in the port.
    HTUserProfile_setNews(HTLib_userProfile(), ("127.0.0.1:" + std::to_string(server.port)).c_str());
  }
  void TearDown() override {
    HTNews_setMaxArticles(0);
    // The results and their collectors are locals of the test and gone by now. Ending the library
    // may still conclude requests, so both pointers are cleared first.
    for (HTRequest* r : requests) {
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    // The library ends before the server stops, because Stop joins a thread that may be waiting in
    // read for the next command on an open connection.
    HTLibTerminate();
    server.Stop();
    for (HTRequest* r : requests) HTRequest_delete(r);
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  HTRequest* Make(const std::string& address, RESULT* result, int method = METHOD_GET) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setMethod(r, method);
    HTRequest_setInputStream(r, result->body.stream());
    HTRequest_setNominalAddress(r, address.c_str());
    return r;
  }
  // A launch that does not return 1 counts as HT_ERROR at once, without running the loop for a
  // request that may not be there.
  int Run(HTRequest* r, RESULT* result) {
    if (HTLaunch(r, 0) != 1) return HT_ERROR;
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; }));
    return result->status;
  }
  int Fetch(const std::string& address, RESULT* result) { return Run(Make(address, result), result); }
  LOOP loop;
  NEWS_SERVER server;
  std::vector<HTRequest*> requests;
};
}  // namespace

TEST_F(NewsLoopbackTest, AnArticleIsAskedByItsBracketedIdAndArrivesUnstuffed) {
  server.answer = [](const std::string& line) {
    return line.rfind("ARTICLE ", 0) == 0
               ? std::string("220 1 article\r\nSubject: s\r\nFrom: f\r\n\r\nbody\r\n..dot\r\n.\r\n")
               : std::string("430 no\r\n");
  };
  // A bare id gets its angle brackets, an id with escaped brackets is not given a second pair, and
  // an id is cut at an escaped line end.
  struct CASE {
    const char* address;
    const char* command;
  } cases[] = {
      {"news:abc@example.org", "ARTICLE <abc@example.org>"},
      {"news:%3Cdef@example.org%3E", "ARTICLE <def@example.org>"},
      {"news:x@y%0D%0AQUIT", "ARTICLE <x@y>"},  // a second command cannot ride along
  };
  for (const CASE& c : cases) {
    RESULT result;
    EXPECT_EQ(Fetch(c.address, &result), HT_LOADED) << c.address;
    EXPECT_EQ(server.Commands().back(), c.command);
    // The body starts after the empty line: Subject and From are not passed on, and the stuffed
    // dot is taken off.
    EXPECT_EQ(result.body.data, "body\r\n.dot\r\n") << c.address;
  }
  // One connection, its greeting read once.
  EXPECT_EQ(server.accepted, 1);
}

TEST_F(NewsLoopbackTest, AGroupListsItsLastArticlesThroughTheOverview) {
  // The group runs from 4001 to 9000, and the limit of 100 moves the start up to 9000 - 100 =
  // 8900.
  HTNews_setMaxArticles(100);
  // The group's reply goes out as "211 5", "000 4001 900" and the rest, so two of its numbers are
  // split.
  server.cuts = {5, 17};
  server.answer = [](const std::string& line) -> std::string {
    if (line == "GROUP misc.test") return "211 5000 4001 9000 misc.test\r\n";
    if (line == "XOVER 8900-9000")
      return "224 overview\r\n8999\tFirst\tann@x.org\t\t<m1@x>\t\r\n9000\tRe: First\tbob@x.org\t\t<m2@x>\t<m1@x>\r\n.\r\n";
    return "500 what?\r\n";
  };
  RESULT result;
  EXPECT_EQ(Fetch("news:misc.test", &result), HT_LOADED);
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"GROUP misc.test", "XOVER 8900-9000"}));
  std::string page = Squash(result.body.data);
  EXPECT_NE(page.find("<AHREF=\"m1@x\">First</A>byann@x.org<UL><LI><AHREF=\"m2@x\">Re:First</A>"),
            std::string::npos)
      << page;
}

TEST_F(NewsLoopbackTest, ARefusedOverviewFallsBackToHeadsAndAnEmptyGroupHasNoData) {
  // XOVER falls through to the 500 answer, so the client asks for heads 10, 11 and 12 in turn. The
  // 423 for 11 is passed over without ending the run, and the two remaining heads follow one
  // another in the body.
  server.answer = [](const std::string& line) -> std::string {
    if (line == "GROUP one") return "211 1 7 7 one\r\n";
    if (line == "GROUP few") return "211 3 10 12 few\r\n";
    if (line == "HEAD 11") return "423 gone\r\n";
    if (line.rfind("HEAD ", 0) == 0) return "221 head\r\nSubject: " + line.substr(5) + "\r\n.\r\n";
    return "500 what?\r\n";
  };
  RESULT one;
  EXPECT_EQ(Fetch("news:one", &one), HT_NO_DATA);
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"GROUP one"}));
  RESULT few;
  EXPECT_EQ(Fetch("news:few", &few), HT_LOADED);
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"GROUP one", "GROUP few", "XOVER 10-12", "HEAD 10",
                                                         "HEAD 11", "HEAD 12"}));
  EXPECT_EQ(few.body.data, "Subject: 10\r\nSubject: 12\r\n");
}

TEST_F(NewsLoopbackTest, TheGroupListIsCachedPerServer) {
  server.answer = [](const std::string& line) -> std::string {
    if (line == "LIST") return "215 groups\r\na.b.c 1 1 y\r\na.b.d 1 1 y\r\na.x 1 1 y\r\n.\r\n";
    if (line == "GROUP a.x") return "211 0 0 0 a.x\r\n";
    return "500 what?\r\n";
  };
  RESULT all;
  EXPECT_EQ(Fetch("news:*", &all), HT_LOADED);
  EXPECT_NE(Squash(all.body.data).find("a.*</A>(3groups)"), std::string::npos) << all.body.data;
  // An article listing in between leaves the list as it was.
  RESULT group;
  EXPECT_EQ(Fetch("news:a.x", &group), HT_NO_DATA);
  // Answered from the groups kept by the first fetch and folded anew under the narrower pattern;
  // the commands at the end hold a single LIST.
  RESULT some;
  EXPECT_EQ(Fetch("news:a.b*", &some), HT_LOADED);
  std::string page = Squash(some.body.data);
  EXPECT_NE(page.find("a.b.*</A>(2groups)"), std::string::npos) << page;
  EXPECT_EQ(page.find("a.x"), std::string::npos) << page;
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"LIST", "GROUP a.x"}));
}

namespace {
int PostArticle(HTRequest*, HTStream* target) {
  // Holds a lone dot line, which would end the article early if sent as it is, a line that starts
  // with a dot, and a last line without a line end. They arrive as "..", "..hidden" and "last"
  // with CR LF before the end line.
  const char* text = "Newsgroups: misc.test\r\n\r\nfirst\r\n.\r\n.hidden\r\nlast";
  int status = HTStream_write(target, text, int(strlen(text)));
  return status == HT_OK ? HT_LOADED : status;
}
}  // namespace

TEST_F(NewsLoopbackTest, APostedArticleArrivesWholeWithItsDotsStuffed) {
  server.answer = [](const std::string& line) -> std::string {
    return line == "POST" ? "340 send it\r\n" : "500 what?\r\n";
  };
  // A plain address becomes a From line in front of the article. One with a line break in it is
  // left out altogether, not cut at the break, so no From line is sent.
  struct CASE {
    const char* email;
    const char* from;  // the article's first line, or none
  } cases[] = {
      {"me@example.org", "From: me@example.org\r\n"},
      {"me@example.org\r\nBcc: all@example.org", nullptr},
  };
  for (const CASE& c : cases) {
    HTUserProfile_setEmail(HTLib_userProfile(), c.email);
    RESULT result;
    HTRequest* r = Make("news:misc.test", &result, METHOD_POST);
    HTRequest_setPostCallback(r, PostArticle);
    EXPECT_EQ(Run(r, &result), HT_LOADED) << c.email;
    std::string article;
    {
      // Copied under the lock, because the server's thread adds to this list.
      std::lock_guard<std::mutex> lock(server.m);
      ASSERT_FALSE(server.articles.empty());
      article = server.articles.back();
    }
    if (c.from) {
      EXPECT_EQ(article.rfind(c.from, 0), 0u) << article;
    } else {
      EXPECT_EQ(article.find("From:"), std::string::npos) << article;
    }
    EXPECT_EQ(article.find("Bcc"), std::string::npos) << article;
    // One header block: the From line, then the poster's headers.
    EXPECT_EQ(article.substr(c.from ? strlen(c.from) : 0),
              "Newsgroups: misc.test\r\n\r\nfirst\r\n..\r\n..hidden\r\nlast\r\n.\r\n");
  }
}
