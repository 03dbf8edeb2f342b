// The browsing window of the real program under X: a typed file address
// shows its page at once, filling the page's area as the page painted off
// screen does, links lead on and Back and Forward return, the wheel moves
// the page, a form sends what was typed into it to a server, an image map's
// areas lead on, Find selects a word, the page's menu copies a link's
// address, a select's rows are drawn and chosen in their own window, and
// the program ends cleanly once its windows are asked to close. Addresses
// with a query reach the server typed and clicked (with the Referer), a
// textarea shows and sends its text, the menu bar follows the window with
// the keyboard, every shown page enters the history, and a posted form's
// data stay out of the address field. Typed text is drawn, and a closed
// select's rows or page menu leave the page drawn, with no pointer move.
//
// VELUNOR_BROWSING_SHOT=path saves the window with the first page shown
// (the picture of the browsing window in docs/images).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>


#include "HttpRequestKit.h"
#include "LoopbackServer.h"
#include "BrowsingWindowKit.h"
#include "PngShots.h"
#include "ProgramUnderX.h"

namespace {

using namespace browsing_window;

// Back and Forward in the browsing window's tool bar.
constexpr int BackX = 35, ForwardX = 98, ButtonY = 15;
// Room for a page's own scroll bar at its right edge.
constexpr int PageBarRoom = 16;
// The download prompt's folder field, in the prompt.
constexpr int DownloadFolderX = 260, DownloadFolderY = 104;

// The pages' grounds, told apart by one pixel.
constexpr uint32_t FirstGround = 0xFFF0E8D0u, SecondGround = 0xFFD0F0D8u, AnswerGround = 0xFFD8E0F8u;

// Reads one whole request (its head and any body) from a connection, in
// short polls so that the server's owner can end it at once; what came
// when `stop` was set or the peer closed.
std::string ReadRequest(int fd, const std::atomic<bool>& stop) {
  std::string request;
  char buffer[4096];
  while (!stop && !HttpRequestSize(request)) {
    pollfd q{fd, POLLIN, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, size_t(n));
  }
  return request;
}

// Writes all of `size` bytes unless the peer goes or `stop` is set.
bool SendAll(int fd, const char* bytes, size_t size, const std::atomic<bool>& stop) {
  for (size_t done = 0; done < size;) {
    if (stop) return false;
    pollfd q{fd, POLLOUT, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    ssize_t k = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (k <= 0) return false;
    done += size_t(k);
  }
  return true;
}

// A server on the loopback interface that keeps every request it is sent
// (its head and body) and answers each with the page its path names (the
// path without its query), else with a light blue page.
class PAGE_SERVER : LOOPBACK_SERVER {
public:
  struct ANSWER {
    int status;
    std::string type, body;
  };
  PAGE_SERVER() { Listen([this](int fd) { Serve(fd); }); }
  ~PAGE_SERVER() {
    stop = true;
    Stop();
  }
  using LOOPBACK_SERVER::port;
  void Answer(const std::string& path, int status, const std::string& body, const std::string& type = "text/html") {
    std::lock_guard<std::mutex> hold(lock);
    answers[path] = ANSWER{status, type, body};
  }
  std::string Address(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
  }
  // The first request's line ("GET /path HTTP/1.1"), empty before it came.
  std::string RequestLine() {
    std::lock_guard<std::mutex> hold(lock);
    return requests.empty() ? std::string() : requests[0].substr(0, requests[0].find("\r\n"));
  }
  // Every request so far, whole.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(lock);
    return requests;
  }
  // The lines of every request so far, one a line (for a failure's message).
  std::string Lines() {
    std::string all;
    for (const std::string& r : Requests()) all += r.substr(0, r.find("\r\n")) + "\n";
    return all;
  }
  // The first request whose line starts with `line`, whole; empty when none.
  std::string Request(const std::string& line) {
    for (const std::string& r : Requests())
      if (r.compare(0, line.size(), line) == 0) return r;
    return std::string();
  }

private:
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::string> requests;
  std::map<std::string, ANSWER> answers;

  void Serve(int c) {
    std::string request = ReadRequest(c, stop);
    ANSWER a{200, "text/html",
             "<html><body style='margin:0;background:#d8e0f8'><p>Thanks.</p></body></html>"};
    {
      std::lock_guard<std::mutex> hold(lock);
      requests.push_back(request);
      std::string target = ParseHttpRequest(request).target;
      auto found = answers.find(target.substr(0, target.find('?')));
      if (found != answers.end()) a = found->second;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(a.status) + (a.status == 200 ? " OK" : " Not Found") +
                         "\r\nContent-Type: " + a.type + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + a.body;
    SendAll(c, answer.data(), answer.size(), stop);
  }
};

// The byte at an offset of the bodies the download server makes: no two
// nearby blocks alike, so a hole or a shift shows.
unsigned char BodyByte(uint64_t at) {
  uint64_t x = at * 0x9E3779B97F4A7C15ull;
  return (unsigned char)((x >> 29) ^ (x >> 47) ^ (at >> 20));
}

// Answers each request with a body of the given length made as it goes out.
class BODY_SERVER : LOOPBACK_SERVER {
public:
  explicit BODY_SERVER(uint64_t size) : length(size) { Listen([this](int fd) { Serve(fd); }); }
  ~BODY_SERVER() {
    stop = true;
    Stop();
  }
  using LOOPBACK_SERVER::port;

private:
  uint64_t length;
  std::atomic<bool> stop{false};

  void Serve(int c) {
    ReadRequest(c, stop);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    bool ok = SendAll(c, head.data(), head.size(), stop);
    std::vector<char> block(1 << 16);
    for (uint64_t at = 0; ok && at < length;) {
      size_t n = size_t(std::min<uint64_t>(block.size(), length - at));
      for (size_t i = 0; i < n; i++) block[i] = char(BodyByte(at + i));
      ok = SendAll(c, block.data(), n, stop);
      at += n;
    }
  }
};

// The page painted off screen by the program's engine at width x height
// (program_PagePicture), read back by libpng; empty when it failed.
PROGRAM_UNDER_X::SHOT OffScreen(const std::string& path, int width, int height, const std::string& picture) {
  PROGRAM_UNDER_X::SHOT s;
  std::string w = std::to_string(width), h = std::to_string(height);
  char* argv[] = {const_cast<char*>(VELUNOR_PAGE_PICTURE), const_cast<char*>(path.c_str()), w.data(), h.data(),
                  const_cast<char*>(picture.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return s;
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return s;
  return ReadPng(picture);
}

struct BrowsingWindow : BROWSING_WINDOW_TEST {
  std::string Write(const std::string& name, const std::string& html) {
    std::ofstream(p.tmp.file(name), std::ios::binary) << html;
    return "file://" + p.tmp.file(name);
  }
  // A page of 24 numbered blocks in six colours, the first red.
  std::string TallPage(int blockHeight) {
    std::string blocks;
    const char* colours[] = {"#c81e1e", "#1ec81e", "#1e1ec8", "#c8c81e", "#1ec8c8", "#c81ec8"};
    for (int i = 0; i < 24; ++i)
      blocks += "<div style='height:" + std::to_string(blockHeight) + "px;background:" + colours[i % 6] + "'>" +
                std::to_string(i) + "</div>";
    return Write("tall.html", "<html><body style='margin:0;background:#f0e8d0'>" + blocks + "</body></html>");
  }
  uint32_t At(int x, int y) { return p.Shot(bw).At(x, y); }
  // Waits until the page's pixel at (x, y) (in the page's area) is near colour.
  bool Shows(const char* what, int x, int y, uint32_t colour) {
    bool ok = p.WaitFor(what, [&] {
      PROGRAM_UNDER_X::SHOT s = p.Shot(bw);
      return s.width > PageLeft + x && s.height > PageTop + y && Near(s.At(PageLeft + x, PageTop + y), colour);
    });
    return ok;
  }
  // The page area's pixels (the window's, cut to the page).
  PROGRAM_UNDER_X::SHOT PageArea(int height) {
    return p.Shot(bw).Cut(PageLeft, PageTop, PageRight, PageTop + height);
  }
  // The screen's pixels in a window's rectangle (of a shot of the root).
  PROGRAM_UNDER_X::SHOT Under(const PROGRAM_UNDER_X::SHOT& screen, Window w) {
    PROGRAM_UNDER_X::BOX b = p.Frame(w);
    return screen.Cut(b.x, b.y, b.x + b.width, b.y + b.height);
  }
  PROGRAM_UNDER_X::SHOT Screen() { return p.Shot(DefaultRootWindow(p.peer)); }
  // The share of a shot's pixels in the band [top, bottom) near a colour.
  static double Share(const PROGRAM_UNDER_X::SHOT& s, uint32_t colour, int top = 0, int bottom = -1, int channel = 8) {
    if (bottom < 0) bottom = s.height;
    long near = 0, all = 0;
    for (int y = top; y < bottom && y < s.height; ++y)
      for (int x = 0; x < s.width; ++x, ++all)
        if (Near(s.At(x, y), colour, channel)) ++near;
    return all ? double(near) / double(all) : 0;
  }
  // A tool bar button's pixels, around its centre (empty when the window
  // could not be shot).
  PROGRAM_UNDER_X::SHOT Button(int x) {
    PROGRAM_UNDER_X::SHOT whole = p.Shot(bw);
    if (whole.width < x + 10 || whole.height < ButtonY + 10) return PROGRAM_UNDER_X::SHOT();
    return whole.Cut(x - 10, ButtonY - 10, x + 10, ButtonY + 10);
  }
  PROGRAM_UNDER_X::SHOT Settled(int height) {
    return p.Still([&] { return PageArea(height); }, false);
  }
};

// The page appears without a resize and its ground fills the page's whole
// area, right to the frame and down to the canvas's end.
TEST_F(BrowsingWindow, ATypedAddressShowsThePageFillingItsArea) {
  {
    std::ifstream in(std::string(VELUNOR_SOURCE_DIR) + "/res/grf/Velunor.png", std::ios::binary);
    std::ofstream(p.tmp.file("picture.png"), std::ios::binary) << in.rdbuf();
  }
  std::string first = Write("first.html",
                            "<html><head><title>First</title></head><body style='margin:0;background:#f0e8d0'>"
                            "<div style='margin:20px;width:120px;height:60px;background:#c81e1e'></div>"
                            "<p style='margin:20px'>Words of the first page.</p>"
                            "<img src='picture.png' width='130' height='135' style='margin-left:20px'>"
                            "</body></html>");
  Go(first);
  ASSERT_TRUE(Shows("the first page's ground", 300, 200, FirstGround));
  EXPECT_TRUE(Shows("the red block", 60, 40, 0xFFC81E1Eu));
  PROGRAM_UNDER_X::SHOT area = Settled(400);
  int covered = 0;
  for (int y = 300; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      if (!Near(area.At(x, y), FirstGround, 40)) ++covered;
  // The words take some pixels; a covered part takes thousands.
  EXPECT_LT(covered, 2000) << "pixels below the text that are not the page's ground";
  for (int x : {10, 200, 385, 400, 480})
    EXPECT_TRUE(Near(area.At(x, 300), FirstGround)) << "x " << x << ": " << std::hex << area.At(x, 300);
  // The same page painted off screen at the same size.
  PROGRAM_UNDER_X::SHOT reference = OffScreen(p.tmp.file("first.html"), area.width, area.height,
                                              p.tmp.file("reference.png"));
  ASSERT_EQ(reference.width, area.width) << "the page was not painted off screen";
  EXPECT_LT(PROGRAM_UNDER_X::Difference(area, reference), 0.01);
  if (const char* shot = getenv("VELUNOR_BROWSING_SHOT")) {
    EXPECT_TRUE(PROGRAM_UNDER_X::SavePng(p.Shot(bw), shot));
  }
}

// A link leads to the next page; Back returns to the first and Forward to
// the second, each with its own ground.
TEST_F(BrowsingWindow, ALinkLeadsOnAndBackAndForwardReturn) {
  Write("second.html",
        "<html><head><title>Second</title></head><body style='margin:0;background:#d0f0d8'>"
        "<p>The second page.</p></body></html>");
  std::string first = Write("first.html",
                            "<html><body style='margin:0;background:#f0e8d0'>"
                            "<a href='second.html' style='display:block;margin:20px;width:200px;height:40px;"
                            "background:#1e1ec8'>on</a></body></html>");
  Go(first);
  ASSERT_TRUE(Shows("the first page", 300, 200, FirstGround));
  Settled(200);
  // Both buttons are greyed with nowhere to go; as a user does, each is
  // clicked once it is drawn enabled (the tool bar hears of the new step
  // apart from the page's paint, and may redraw a moment after it).
  PROGRAM_UNDER_X::SHOT backOff = Button(BackX), forwardOff = Button(ForwardX);
  p.Click(bw, PageLeft + 100, PageTop + 40);
  ASSERT_TRUE(Shows("the second page", 300, 200, SecondGround));
  auto enabled = [&](int x, const PROGRAM_UNDER_X::SHOT& off) {
    PROGRAM_UNDER_X::SHOT now = Button(x);
    return now.width == off.width && PROGRAM_UNDER_X::Difference(now, off) > 0;
  };
  ASSERT_TRUE(p.WaitFor("Back enabled", [&] { return enabled(BackX, backOff); }));
  p.Click(bw, BackX, ButtonY);
  ASSERT_TRUE(Shows("the first page again", 300, 200, FirstGround));
  ASSERT_TRUE(p.WaitFor("Forward enabled", [&] { return enabled(ForwardX, forwardOff); }));
  p.Click(bw, ForwardX, ButtonY);
  EXPECT_TRUE(Shows("the second page again", 300, 200, SecondGround));
}

// The wheel scrolls the page down and back up to where it was. A turn shows
// the page's scroll bar along its right edge, so the page's text is
// compared left of it.
TEST_F(BrowsingWindow, TheWheelMovesThePageBothWays) {
  std::string tall = TallPage(100);
  Go(tall);
  ASSERT_TRUE(Shows("the tall page's first block", 200, 50, 0xFFC81E1Eu));
  p.MoveTo(bw, PageLeft + 200, PageTop + 200);
  auto text = [&] {
    PROGRAM_UNDER_X::SHOT s = PageArea(400);
    return s.Cut(0, 0, s.width - PageBarRoom, s.height);
  };
  const PROGRAM_UNDER_X::SHOT top = p.Still(text, true);
  p.Wheel(bw, PageLeft + 200, PageTop + 200, -3);
  EXPECT_TRUE(p.WaitFor("the page scrolled down", [&] { return PROGRAM_UNDER_X::Difference(text(), top) > 0.2; }));
  p.Wheel(bw, PageLeft + 200, PageTop + 200, 6);
  EXPECT_TRUE(p.WaitFor("the page back at the top", [&] { return PROGRAM_UNDER_X::Difference(text(), top) < 0.01; }));
}

// Text typed into a page's field goes to the server with the form.
TEST_F(BrowsingWindow, AFormSendsTheTypedText) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  std::string form = Write(
      "form.html", "<html><body style='margin:0;background:#f0e8d0'><form action='http://127.0.0.1:" +
                       std::to_string(server.port) +
                       "/submit' method='get'><input name='q' style='position:absolute;left:20px;top:20px;"
                       "width:200px;height:24px'></form></body></html>");
  Go(form);
  ASSERT_TRUE(Shows("the form's page", 300, 200, FirstGround));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 32);
  p.Type("hello");
  p.Key("Return");
  EXPECT_TRUE(p.WaitFor("the form's request", [&] { return !server.RequestLine().empty(); }));
  EXPECT_EQ(server.RequestLine(), "GET /submit?q=hello HTTP/1.1");
  EXPECT_TRUE(Shows("the server's answer", 300, 200, AnswerGround));
}

// The fields of a multipart/form-data body by name, from the boundary its
// Content-Type names; empty when the body is not one.
std::map<std::string, std::string> FormParts(const HTTP_REQUEST& r) {
  std::map<std::string, std::string> fields;
  size_t at = r.contentType.find("boundary=");
  if (r.contentType.rfind("multipart/form-data", 0) != 0 || at == std::string::npos) return fields;
  const std::string mark = "--" + r.contentType.substr(at + 9);
  for (size_t part = r.body.find(mark); part != std::string::npos;) {
    size_t next = r.body.find("\r\n" + mark, part + mark.size());
    if (next == std::string::npos) break;
    std::string piece = r.body.substr(part + mark.size(), next - part - mark.size());
    size_t name = piece.find("name=\""), head = piece.find("\r\n\r\n");
    if (name != std::string::npos && head != std::string::npos && name < head) {
      size_t end = piece.find('"', name + 6);
      fields[piece.substr(name + 6, end - name - 6)] = piece.substr(head + 4);
    }
    part = next + 2;
  }
  return fields;
}

// A click on a page's blocks sends its form, read by FormData, to the
// page's server by fetch and by XMLHttpRequest; each answer (a colour) is
// painted into the page, and the typed and hidden fields reach the server.
TEST_F(BrowsingWindow, APageScriptSendsItsFormByFetchAndShowsTheAnswer) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  server.Answer("/page.html", 200, "<html><body style='margin:0;background:#f0e8d0'>"
                "<form id=f><input name='q' style='position:absolute;left:20px;top:20px;width:200px;height:24px'>"
                "<input type=hidden name='h' value='2'></form>"
                "<div onclick='byFetch()' style='position:absolute;left:20px;top:70px;width:100px;height:30px;"
                "background:#1e1ec8'></div>"
                "<div onclick='byRequest()' style='position:absolute;left:140px;top:70px;width:100px;height:30px;"
                "background:#1ec81e'></div>"
                "<div id=one style='position:absolute;left:300px;top:20px;width:100px;height:50px'></div>"
                "<div id=two style='position:absolute;left:300px;top:100px;width:100px;height:50px'></div>"
                "<script>function paint(id, colour) { document.getElementById(id).style.background = colour; }"
                "function form() { return new FormData(document.getElementById('f')); }"
                "function byFetch() { var sent = fetch('/fetched', {method: 'POST', body: form()});"
                " if (!sent) { paint('one', '#000000'); return; }"
                " sent.then(function (r) { return r.text(); })"
                "  .then(function (t) { paint('one', t); }, function () { paint('one', '#646464'); }); }"
                "function byRequest() { var x = new XMLHttpRequest(); x.open('POST', '/requested');"
                " x.onload = function () { paint('two', x.responseText); };"
                " x.onerror = function () { paint('two', '#646464'); }; x.send(form()); }"
                "</script></body></html>");
  server.Answer("/fetched", 200, "#c81e1e", "text/plain");
  server.Answer("/requested", 200, "#1ec8c8", "text/plain");
  Go(server.Address("/page.html"));
  ASSERT_TRUE(Shows("the form's page", 450, 300, FirstGround));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 32);
  p.Type("hello");
  p.Click(bw, PageLeft + 70, PageTop + 85);
  EXPECT_TRUE(Shows("the answer to the fetch", 350, 45, 0xFFC81E1Eu));
  p.Click(bw, PageLeft + 190, PageTop + 85);
  EXPECT_TRUE(Shows("the answer to the request", 350, 125, 0xFF1EC8C8u));
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.RequestLine(), "GET /page.html HTTP/1.1");
  const std::map<std::string, std::string> sent = {{"q", "hello"}, {"h", "2"}};
  for (size_t i : {1, 2}) {
    HTTP_REQUEST r = ParseHttpRequest(server.Requests()[i]);
    EXPECT_EQ(r.method, "POST") << i;
    EXPECT_EQ(r.target, i == 1 ? "/fetched" : "/requested");
    EXPECT_EQ(FormParts(r), sent) << "body: " << r.body;
  }
}

// A script setting location.href leads the window to the address: from a
// local page to a server's page, and from that page to another of its
// server, by an address with a query. The local page's fetch reads a file
// beside it.
TEST_F(BrowsingWindow, APageScriptLeadsOnThroughLocation) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  const std::string origin = server.Address("");
  server.Answer("/second.html", 200, "<html><body style='margin:0;background:#d0f0d8'>"
                "<div onclick=\"location.href = '/third.html?from=script'\" style='position:absolute;left:20px;top:20px;"
                "width:100px;height:30px;background:#1e1ec8'></div></body></html>");
  server.Answer("/third.html", 200, "<html><body style='margin:0;background:#d8e0f8'><p>Third.</p></body></html>");
  Write("colour.txt", "#c81e1e");
  std::string first = Write("first.html",
                            "<html><body style='margin:0;background:#f0e8d0'>"
                            "<div onclick=\"location.href = '" + origin + "/second.html'\" "
                            "style='position:absolute;left:20px;top:20px;width:100px;height:30px;"
                            "background:#1e1ec8'></div>"
                            "<div id=out style='position:absolute;left:300px;top:20px;width:100px;height:50px'>"
                            "</div><script>var sent = fetch('colour.txt');"
                            "var out = document.getElementById('out');"
                            "if (!sent) out.style.background = '#000000';"
                            "else sent.then(function (r) { return r.text(); }).then(function (t) {"
                            " out.style.background = t; }, function () { out.style.background = '#646464'; });"
                            "</script></body></html>");
  Go(first);
  ASSERT_TRUE(Shows("the local page", 450, 300, FirstGround));
  EXPECT_TRUE(Shows("the local file read by fetch", 350, 45, 0xFFC81E1Eu));
  Settled(200);
  p.Click(bw, PageLeft + 70, PageTop + 35);
  ASSERT_TRUE(Shows("the server's page", 450, 300, SecondGround));
  Settled(200);
  p.Click(bw, PageLeft + 70, PageTop + 35);
  EXPECT_TRUE(Shows("the server's other page", 450, 300, AnswerGround));
  EXPECT_EQ(ParseHttpRequest(server.Requests().at(0)).target, "/second.html");
  EXPECT_EQ(ParseHttpRequest(server.Requests().at(1)).target, "/third.html?from=script");
}

// Text typed into a page's field is drawn as it is typed, with the pointer
// left where the click put it: no later pointer event brings it.
TEST_F(BrowsingWindow, TypedTextIsDrawnWithoutAPointerMove) {
  std::string form = Write("field.html", "<html><body style='margin:0;background:#f0e8d0'><input name='q' "
                                         "style='position:absolute;left:20px;top:20px;width:300px;height:32px;"
                                         "font-size:24px;background:#ffffff;color:#000000'></body></html>");
  Go(form);
  ASSERT_TRUE(Shows("the form's page", 300, 200, FirstGround));
  Settled(200);
  // Dark pixels inside the field's white ground (a caret holds a few).
  auto dark = [&] {
    PROGRAM_UNDER_X::SHOT field = PageArea(100).Cut(24, 24, 316, 48);
    int n = 0;
    for (uint32_t px : field.argb) n += Near(px, 0xFF000000u, 100) ? 1 : 0;
    return n;
  };
  p.Click(bw, PageLeft + 100, PageTop + 36);
  Settled(100);
  const int before = dark();
  p.Type("WWWW");
  int now = 0;
  EXPECT_TRUE(p.WaitFor("the typed text drawn", [&] { return (now = dark()) > before + 150; }))
      << before << " dark pixels before typing, " << now << " after";
}

// A select's rows, closed by Escape, and the page's menu, closed by Escape,
// leave the page drawn where they were, with no pointer move after the click
// that opened them.
TEST_F(BrowsingWindow, AClosedPopUpLeavesThePageDrawn) {
  std::string page = Write("popups.html",
                           "<html><body style='margin:0;background:#f0e8d0'>"
                           "<select style='display:block;margin:20px;width:160px;height:24px;font-size:16px'>"
                           "<option>one<option>two<option>three</select></body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the page", 300, 200, FirstGround));
  Settled(300);
  struct WAY {
    const char* name;
    int x, y, button;
  } ways[] = {{"the select's rows", 60, 32, 1}, {"the page's menu", 300, 150, 3}};
  for (const WAY& way : ways) {
    SCOPED_TRACE(way.name);
    const PROGRAM_UNDER_X::SHOT before = Screen();
    p.Click(bw, PageLeft + way.x, PageTop + way.y, way.button);
    std::vector<Window> shown;
    ASSERT_TRUE(p.WaitFor("the pop-up", [&] { return (shown = p.PullDowns()).size() == 1; }));
    const PROGRAM_UNDER_X::BOX box = p.Frame(shown[0]);
    EXPECT_TRUE(p.WaitFor("the pop-up drawn", [&] {
      return PROGRAM_UNDER_X::Difference(Under(Screen(), shown[0]), Under(before, shown[0])) > 0.3;
    }));
    p.Key("Escape");
    EXPECT_TRUE(p.WaitFor("the pop-up closed", [&] { return p.PullDowns().empty(); }));
    double left = 1;
    EXPECT_TRUE(p.WaitFor("the page drawn where the pop-up was", [&] {
      PROGRAM_UNDER_X::SHOT now = Screen();
      left = PROGRAM_UNDER_X::Difference(now.Cut(box.x, box.y, box.x + box.width, box.y + box.height),
                                         before.Cut(box.x, box.y, box.x + box.width, box.y + box.height));
      return left < 0.02;
    })) << "share of the pop-up's area unlike the page: " << left;
  }
}

// Dragging over a page's words selects them, and Ctrl+C puts them on the
// clipboard, where another program reads them.
TEST_F(BrowsingWindow, DraggedTextGoesToTheClipboard) {
  std::string page = Write("words.html",
                           "<html><body style='margin:0;background:#f0e8d0'>"
                           "<p style='margin:20px;font-size:20px'>Alpha beta gamma delta</p></body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the page", 300, 200, FirstGround));
  Settled(200);
  // From left of the first word to past the last, along the line's middle.
  p.MoveTo(bw, PageLeft + 21, PageTop + 32);
  p.Drag(bw, PageLeft + 21, PageTop + 32, PageLeft + 450, PageTop + 32);
  p.Key("ctrl+c");
  std::string copied;
  EXPECT_TRUE(p.WaitFor("the words on the clipboard", [&] {
    copied = p.Selection();
    return copied.find("Alpha beta gamma delta") != std::string::npos;
  })) << "clipboard: \"" << copied << "\"";
}

// A press in the scroll bar's track below its thumb moves the page down (by
// a page: the blocks are not a page high, so the picture changes).
TEST_F(BrowsingWindow, AClickInTheScrollBarMovesThePage) {
  std::string tall = TallPage(130);
  Go(tall);
  ASSERT_TRUE(Shows("the tall page's first block", 200, 50, 0xFFC81E1Eu));
  p.MoveTo(bw, PageLeft + 200, PageTop + 200);
  PROGRAM_UNDER_X::SHOT top = Settled(400);
  // The bar runs down the page's right edge; its thumb starts at the top.
  p.Click(bw, PageRight - 6, PageTop + 380);
  EXPECT_TRUE(p.WaitFor("the page scrolled by the bar", [&] {
    return PROGRAM_UNDER_X::Difference(PageArea(400), top) > 0.2;
  }));
}

// The areas of an image map lead where their shapes are clicked: the
// rectangle to one page, the circle to another; a click on the picture
// outside both leads nowhere.
TEST_F(BrowsingWindow, AnImageMapsAreasLeadWhereClicked) {
  {
    std::ifstream in(std::string(VELUNOR_SOURCE_DIR) + "/res/grf/Velunor.png", std::ios::binary);
    std::ofstream(p.tmp.file("picture.png"), std::ios::binary) << in.rdbuf();
  }
  Write("second.html", "<html><body style='margin:0;background:#d0f0d8'><p>Second.</p></body></html>");
  Write("third.html", "<html><body style='margin:0;background:#d8e0f8'><p>Third.</p></body></html>");
  // The picture at (20, 20), 300 x 200; the rectangle covers its top-left
  // corner, the circle lies around (200, 120).
  std::string mapped = Write("mapped.html",
                             "<html><body style='margin:0;background:#f0e8d0'>"
                             "<img src='picture.png' usemap='#places' width='300' height='200' "
                             "style='position:absolute;left:20px;top:20px;border:0'>"
                             "<map name='places'>"
                             "<area shape='rect' coords='0,0,100,50' href='second.html'>"
                             "<area shape='circle' coords='200,120,30' href='third.html'>"
                             "</map></body></html>");
  Go(mapped);
  ASSERT_TRUE(Shows("the mapped page", 400, 300, FirstGround));
  Settled(300);
  const int imageLeft = PageLeft + 20, imageTop = PageTop + 20;
  // Right of the rectangle, above the circle: nothing to follow. The next
  // click only finds the rectangle when this one left the page as it was.
  p.Click(bw, imageLeft + 150, imageTop + 30);
  p.Click(bw, imageLeft + 95, imageTop + 45);
  ASSERT_TRUE(Shows("the rectangle's page", 400, 300, SecondGround));
  p.Click(bw, BackX, ButtonY);
  ASSERT_TRUE(Shows("the mapped page again", 400, 300, FirstGround));
  Settled(300);
  // Inside the circle's bounding square but outside the circle itself.
  p.Click(bw, imageLeft + 226, imageTop + 146);
  p.Click(bw, imageLeft + 210, imageTop + 130);
  EXPECT_TRUE(Shows("the circle's page", 400, 300, AnswerGround));
  // The click outside the circle followed nothing: Back leads to the mapped
  // page.
  p.Click(bw, BackX, ButtonY);
  EXPECT_TRUE(Shows("the mapped page once more", 400, 300, FirstGround));
}

// Find (Ctrl+F) opens the find dialog; a word typed there and Return find
// it far down the page: the page scrolls to it and it is selected, so Ctrl+C
// copies it.
TEST_F(BrowsingWindow, FindShowsAndSelectsTheWord) {
  std::string blocks;
  for (int i = 0; i < 12; ++i) blocks += "<div style='height:100px'>Filler words " + std::to_string(i) + "</div>";
  std::string page = Write("find.html", "<html><body style='margin:0;background:#f0e8d0'>" + blocks +
                                            "<div style='height:100px;background:#1e1ec8;color:#ffffff'>"
                                            "The hidden marmalade here</div>" + blocks + "</body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the page", 300, 200, FirstGround));
  // The page takes the keyboard (a click on its ground selects nothing).
  p.Click(bw, PageLeft + 300, PageTop + 250);
  PROGRAM_UNDER_X::SHOT top = Settled(400);
  p.Key("ctrl+f");
  Window dialog = p.WaitForWindow("Find in Document");
  ASSERT_NE(dialog, 0u);
  p.Focus(dialog);
  p.Type("marmalade");
  p.Key("Return");
  // The word's block comes into view.
  EXPECT_TRUE(p.WaitFor("the found word's block in view", [&] {
    PROGRAM_UNDER_X::SHOT now = PageArea(400);
    for (int y = 0; y < now.height; y += 4)
      if (Near(now.At(400, y), 0xFF1E1EC8u)) return true;
    return false;
  }));
  EXPECT_GT(PROGRAM_UNDER_X::Difference(PageArea(400), top), 0.1);
  p.Focus(bw);
  p.Key("ctrl+c");
  std::string copied;
  EXPECT_TRUE(p.WaitFor("the found word on the clipboard", [&] {
    copied = p.Selection();
    return copied == "marmalade";
  })) << "clipboard: \"" << copied << "\"";
  SendCloseRequest(p.peer, dialog);
}

// The menu's colours: its ground, its text and a highlighted row's ground.
constexpr uint32_t MenuGround = 0xFFCFC6C6u, MenuText = 0xFF0A0000u, MenuHighlight = 0xFF7567FCu;

// A right click on a link opens the page's menu (Open Link, Open Link in
// New Page, Open Link in New Panel, then Copy Link Address after a
// separator), drawn in its window over the page; the release of that click
// chooses nothing. Copy Link Address is chosen by keys on one link (its row
// lit) and by a click on its row on the other.
TEST_F(BrowsingWindow, ThePageMenuCopiesALinksAddress) {
  std::string blocks;
  for (int i = 0; i < 12; ++i) blocks += "<div style='height:100px'>" + std::to_string(i) + "</div>";
  auto link = [](const char* query) {
    return std::string("<a href='second.html?") + query +
           "' style='display:block;margin:20px;width:200px;height:40px;background:#1e1ec8'>on</a>";
  };
  std::string first = Write("first.html", "<html><body style='margin:0;background:#f0e8d0'>" + link("x=1") +
                                              link("x=2") + blocks + "</body></html>");
  Go(first);
  ASSERT_TRUE(Shows("the first page", 300, 200, FirstGround));
  PROGRAM_UNDER_X::SHOT top = Settled(400);
  // The row of Copy Link Address in the menu's window: three rows of 22
  // pixels and a separator's 8 below the top margin.
  constexpr int CopyRowX = 40, CopyRowY = 88;
  struct WAY {
    const char* name;
    int linkY;
    const char* query;
    bool byKeys;
  } ways[] = {{"by keys", 40, "x=1", true}, {"by a click on its row", 100, "x=2", false}};
  for (const WAY& way : ways) {
    SCOPED_TRACE(way.name);
    const PROGRAM_UNDER_X::SHOT before = Screen();
    p.Click(bw, PageLeft + 100, PageTop + way.linkY, 3);
    std::vector<Window> shown;
    ASSERT_TRUE(p.WaitFor("the page's menu", [&] { return (shown = p.PullDowns()).size() == 1; }));
    // Drawn: mostly the menu's ground, with text in the rows, and not what
    // the screen showed there before.
    PROGRAM_UNDER_X::SHOT drawn;
    EXPECT_TRUE(p.WaitFor("the menu drawn", [&] {
      drawn = Under(Screen(), shown[0]);
      return Share(drawn, MenuGround) > 0.6;
    })) << "menu ground share " << Share(drawn, MenuGround);
    EXPECT_GT(PROGRAM_UNDER_X::Difference(drawn, Under(before, shown[0])), 0.5);
    EXPECT_GT(Share(drawn, MenuText, CopyRowY - 8, CopyRowY + 8, 40), 0.01) << "no text in the Copy Link Address row";
    if (way.byKeys) {
      // Apart at the server, or the presses pass for a held key's repeats.
      for (int k = 0; k < 4; ++k) p.Key("Down", 20);
      // The row reached is lit, the others not.
      EXPECT_TRUE(p.WaitFor("the Copy Link Address row lit", [&] {
        drawn = Under(Screen(), shown[0]);
        return Share(drawn, MenuHighlight, CopyRowY - 2, CopyRowY + 2) > 0.5;
      }));
      EXPECT_LT(Share(drawn, MenuHighlight, 0, CopyRowY - 12), 0.01);
      p.Key("Return", 20);
    } else {
      p.Click(shown[0], CopyRowX, CopyRowY);
    }
    EXPECT_TRUE(p.WaitFor("the menu closed", [&] { return p.PullDowns().empty(); }));
    std::string copied;
    // A local file's address names its host.
    const std::string expected = "file://localhost" + p.tmp.file("second.html") + "?" + way.query;
    EXPECT_TRUE(p.WaitFor("the link's address on the clipboard", [&] {
      copied = p.Selection();
      return copied == expected;
    })) << "clipboard: \"" << copied << "\"";
  }
  // The page has the keys again, and copying followed nothing: the first
  // page is still shown.
  // The scroll may be drawn in steps on a loaded machine: the ground is
  // waited for with the move.
  p.Key("Next");
  uint32_t ground = 0;
  EXPECT_TRUE(p.WaitFor("the first page a page down", [&] {
    ground = At(PageLeft + 300, PageTop + 200);
    return PROGRAM_UNDER_X::Difference(PageArea(400), top) > 0.05 && Near(ground, FirstGround);
  })) << std::hex << "ground 0x" << ground;
}

// A click on a select's field opens its rows in a window below it, drawn
// over the page; a click on the third row there chooses it (the select's
// change handler turns the page's ground) and closes the window.
TEST_F(BrowsingWindow, ASelectsRowsAreDrawnInTheirWindowAndChosenByAClick) {
  std::string page = Write("select.html",
                           "<html><body style='margin:0;background:#f0e8d0'>"
                           "<select style='display:block;margin:20px;width:160px;height:24px;font-size:16px'"
                           " onchange=\"document.body.style.background='#d0f0d8'\">"
                           "<option>one<option>two<option>three</select></body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the page", 300, 200, FirstGround));
  Settled(200);
  const PROGRAM_UNDER_X::SHOT before = Screen();
  p.Click(bw, PageLeft + 60, PageTop + 32);
  std::vector<Window> shown;
  ASSERT_TRUE(p.WaitFor("the select's rows", [&] { return (shown = p.PullDowns()).size() == 1; }));
  PROGRAM_UNDER_X::BOX panel = p.Frame(shown[0]);
  ASSERT_GT(panel.height, 3 * 10);
  // Three rows under a one-pixel frame.
  const int rowHeight = (panel.height - 2) / 3;
  PROGRAM_UNDER_X::SHOT drawn;
  EXPECT_TRUE(p.WaitFor("the rows drawn", [&] {
    drawn = Under(Screen(), shown[0]);
    return PROGRAM_UNDER_X::Difference(drawn, Under(before, shown[0])) > 0.5;
  })) << "the window shows what was beneath it";
  // Each row holds dark text on a light ground.
  for (int row = 0; row < 3; ++row) {
    int dark = 0;
    for (int y = 1 + row * rowHeight; y < 1 + (row + 1) * rowHeight; ++y)
      for (int x = 0; x < drawn.width; ++x)
        if (Near(drawn.At(x, y), 0xFF000000u, 90)) ++dark;
    EXPECT_GT(dark, 5) << "row " << row;
  }
  p.Click(shown[0], panel.width / 2, 1 + 2 * rowHeight + rowHeight / 2);
  EXPECT_TRUE(p.WaitFor("the rows closed", [&] { return p.PullDowns().empty(); }));
  EXPECT_TRUE(Shows("the change handler's ground", 300, 200, SecondGround));
}

// An address holding a query reaches the server as it was typed, and so
// does a link's; the page the link leads from is named in its Referer.
TEST_F(BrowsingWindow, AddressesWithAQueryReachTheServer) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  server.Answer("/links.html", 200,
                "<html><body style='margin:0;background:#d0f0d8'><a href='page.html?x=1' "
                "style='display:block;margin:20px;width:200px;height:40px;background:#1e1ec8'>on</a></body></html>");
  Go(server.Address("/links.html?from=typed"));
  ASSERT_TRUE(p.WaitFor("the typed address's request", [&] {
    return !server.Request("GET /links.html?from=typed ").empty();
  })) << server.Lines();
  ASSERT_TRUE(Shows("the page of links", 300, 200, SecondGround));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 40);
  std::string followed;
  ASSERT_TRUE(p.WaitFor("the clicked link's request", [&] {
    return !(followed = server.Request("GET /page.html?x=1 ")).empty();
  })) << server.Lines();
  EXPECT_TRUE(Shows("the link's page", 300, 200, AnswerGround));
  EXPECT_EQ(HttpHeader(followed.substr(0, followed.find("\r\n\r\n") + 2), "Referer"),
            server.Address("/links.html?from=typed"));
}

// A textarea shows the text it was written with and sends it with its form.
TEST_F(BrowsingWindow, ATextareaShowsAndSendsItsText) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  std::string form = Write(
      "textarea.html", "<html><body style='margin:0;background:#f0e8d0'><form action='" + server.Address("/submit") +
                           "' method='get'><textarea name='body' style='position:absolute;left:20px;top:20px;"
                           "width:300px;height:80px;font-size:20px;background:#ffffff;color:#000000'>"
                           "WWW some text</textarea><input type='submit' value='Send' style='position:absolute;"
                           "left:20px;top:140px;width:100px;height:30px'></form></body></html>");
  Go(form);
  ASSERT_TRUE(Shows("the form's page", 400, 300, FirstGround));
  // Its words are drawn in the field: dark pixels inside its white ground.
  int dark = 0;
  EXPECT_TRUE(p.WaitFor("the textarea's words drawn", [&] {
    PROGRAM_UNDER_X::SHOT field = PageArea(200).Cut(24, 24, 316, 96);
    dark = 0;
    for (uint32_t px : field.argb) dark += Near(px, 0xFF000000u, 100) ? 1 : 0;
    return dark > 40;
  })) << dark << " dark pixels in the field";
  p.Click(bw, PageLeft + 70, PageTop + 155);
  EXPECT_TRUE(p.WaitFor("the form's request", [&] { return !server.RequestLine().empty(); }));
  EXPECT_EQ(server.RequestLine(), "GET /submit?body=WWW+some+text HTTP/1.1");
}

TEST_F(BrowsingWindow, TheMenuBarFollowsTheWindowWithTheKeyboard) {
  std::string page = Write("plain.html", "<html><body style='margin:0;background:#f0e8d0'><p>Words.</p></body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the page", 300, 200, FirstGround));
  Window bar = p.WaitForWindow("Velunor menu");
  ASSERT_NE(bar, 0u);
  auto owner = [&] {
    Window t = 0;
    XGetTransientForHint(p.peer, bar, &t);
    return t;
  };
  auto titles = [&] { return p.Shot(bar).Cut(0, 0, 400, 20); };
  ASSERT_TRUE(p.WaitFor("the bar over the browsing window", [&] { return owner() == bw; }));
  const PROGRAM_UNDER_X::SHOT browsing = p.Still(titles, true);
  p.Focus(fm);
  ASSERT_TRUE(p.WaitFor("the bar over the file manager", [&] { return owner() == fm; }));
  EXPECT_TRUE(p.WaitFor("the file manager's titles", [&] {
    return PROGRAM_UNDER_X::Difference(titles(), browsing) > 0.02;
  }));
  // The window manager leaves the focus where it is: the click is the turn.
  p.Click(bw, PageLeft + 300, PageTop + 200);
  p.Focus(bw);
  ASSERT_TRUE(p.WaitFor("the bar over the browsing window again", [&] { return owner() == bw; }));
  EXPECT_TRUE(p.WaitFor("the browsing window's titles again", [&] {
    return PROGRAM_UNDER_X::Difference(titles(), browsing) < 0.01;
  }));
  p.Key("F10");
  std::vector<Window> shown;
  EXPECT_TRUE(p.WaitFor("F10's menu", [&] { return (shown = p.PullDowns()).size() == 1; }));
  p.Key("Escape");
  EXPECT_TRUE(p.WaitFor("the menu closed", [&] { return p.PullDowns().empty(); }));
  p.Key("ctrl+f");
  Window find = p.WaitForWindow("Find in Document");
  ASSERT_NE(find, 0u);
  SendCloseRequest(p.peer, find);
}

// Every page shown is a step of the history, kept when the program ends:
// pages followed one from another, none closed before the end.
TEST_F(BrowsingWindow, EveryShownPageEntersTheHistory) {
  constexpr int Pages = 5;
  const uint32_t grounds[] = {FirstGround, SecondGround};
  const char* colours[] = {"#f0e8d0", "#d0f0d8"};
  for (int i = 0; i < Pages; ++i)
    Write("visit" + std::to_string(i) + ".html",
          std::string("<html><body style='margin:0;background:") + colours[i % 2] + "'><a href='visit" +
              std::to_string(i + 1) + ".html' style='display:block;margin:20px;width:200px;height:40px;"
              "background:#1e1ec8'>on</a></body></html>");
  Go("file://" + p.tmp.file("visit0.html"));
  for (int i = 1; i < Pages; ++i) {
    ASSERT_TRUE(Shows("the page before", 300, 200, grounds[(i - 1) % 2])) << i;
    Settled(200);
    p.Click(bw, PageLeft + 100, PageTop + 40);
  }
  ASSERT_TRUE(Shows("the last page", 300, 200, grounds[(Pages - 1) % 2]));
  Settled(200);
  // The user ends the program: the browsing window asks, the file manager
  // follows.
  End();
  // The browsing store's file, wherever the program keeps it under its home;
  // its texts are read without their zero bytes (UTF-16 or not).
  std::string kept, files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(p.tmp.path()))
    if (files += entry.path().string() + "\n"; entry.path().filename() == "nvg.hst") {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (char c : bytes)
        if (c) kept += c;
    }
  ASSERT_FALSE(kept.empty()) << "no history file among\n" << files;
  for (int i = 0; i < Pages; ++i)
    EXPECT_NE(kept.find("visit" + std::to_string(i) + ".html"), std::string::npos) << "page " << i;
}

// The wheel over a page just shown scrolls the page's text; the page's
// frame and caption stay where they are.
TEST_F(BrowsingWindow, TheWheelScrollsThePageNotItsLayer) {
  std::string tall = TallPage(100);
  Go(tall);
  ASSERT_TRUE(Shows("the tall page's first block", 200, 50, 0xFFC81E1Eu));
  // The caption above the page and the page itself.
  auto caption = [&] { return p.Shot(bw).Cut(PageLeft, PageTop - 16, PageRight, PageTop); };
  const PROGRAM_UNDER_X::SHOT above = p.Still(caption, true);
  const PROGRAM_UNDER_X::SHOT top = Settled(400);
  p.Wheel(bw, PageLeft + 200, PageTop + 200, -3);
  EXPECT_TRUE(p.WaitFor("the page scrolled down", [&] { return PROGRAM_UNDER_X::Difference(PageArea(400), top) > 0.2; }));
  EXPECT_LT(PROGRAM_UNDER_X::Difference(p.Still(caption, true), above), 0.01) << "the caption moved";
}

// After a form is posted, the address field shows the address the form
// went to, without the data it sent, and the status bar no longer names
// where the form went.
TEST_F(BrowsingWindow, APostedFormsDataStayOutOfTheAddress) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  std::string form = Write(
      "post.html", "<html><body style='margin:0;background:#f0e8d0'><form action='" + server.Address("/echo") +
                       "' method='post'><input name='comment' value='hello' style='position:absolute;left:20px;"
                       "top:20px;width:200px;height:24px'><input type='submit' value='Send' style='position:absolute;"
                       "left:20px;top:60px;width:100px;height:30px'></form></body></html>");
  Go(form);
  ASSERT_TRUE(Shows("the form's page", 300, 200, FirstGround));
  Settled(200);
  // The status bar at the window's foot, as it is before the pointer meets
  // the form's button, and while it is over it (it names where the form goes).
  auto status = [&] {
    PROGRAM_UNDER_X::SHOT w = p.Shot(bw);
    return w.Cut(0, w.height - 22, w.width / 2, w.height);
  };
  p.MoveTo(bw, PageLeft + 300, PageTop + 200);
  const PROGRAM_UNDER_X::SHOT plain = p.Still(status, true);
  p.MoveTo(bw, PageLeft + 70, PageTop + 75);
  ASSERT_TRUE(p.WaitFor("the form's address in the status bar", [&] {
    return PROGRAM_UNDER_X::Difference(status(), plain) > 0.01;
  }));
  p.Click(bw, PageLeft + 70, PageTop + 75);
  std::string posted;
  ASSERT_TRUE(p.WaitFor("the form's post", [&] { return !(posted = server.Request("POST /echo ")).empty(); }));
  EXPECT_EQ(ParseHttpRequest(posted).body, "comment=hello");
  ASSERT_TRUE(Shows("the server's answer", 300, 200, AnswerGround));
  // The answer's page has no link or button: the status bar tells of none.
  p.MoveTo(bw, PageLeft + 300, PageTop + 200);
  EXPECT_TRUE(p.WaitFor("the status bar plain again", [&] {
    return PROGRAM_UNDER_X::Difference(status(), plain) < 0.002;
  }));
  std::string copied;
  EXPECT_TRUE(p.WaitFor("the address field's text", [&] {
    p.Click(bw, AddressX, AddressY);
    p.Key("ctrl+a");
    p.Key("ctrl+c");
    copied = p.Selection();
    return copied == server.Address("/echo");
  })) << "address field: \"" << copied << "\"";
}

// Subject > Open (Ctrl+O) with an absolute path typed into its Filename
// field takes that file, wherever the dialog's folder is: the dialog closes
// and hands the path on (the file is no subject, which the program then
// says), where a path joined to the folder was not found and kept the
// dialog open.
TEST_F(BrowsingWindow, ATypedAbsoluteSubjectPathIsTaken) {
  std::filesystem::create_directories(p.tmp.file("art"));
  std::ofstream(p.tmp.file("art/x.prj"), std::ios::binary) << "not a subject";
  p.Key("ctrl+o");
  Window dialog = p.WaitForWindow("Open Subject");
  ASSERT_NE(dialog, 0u);
  p.Focus(dialog);
  // Its Filename field runs along the dialog's foot.
  PROGRAM_UNDER_X::BOX box = p.Frame(dialog);
  p.Click(dialog, box.width / 2, box.height - 44);
  p.Key("ctrl+a");
  p.Type(p.tmp.file("art/x.prj"));
  p.Key("Return");
  EXPECT_TRUE(p.WaitFor("the dialog closed", [&] {
    for (Window w : p.Windows())
      if (w == dialog) return false;
    return true;
  }));
  Window notice = p.WaitForWindow("Attention");
  ASSERT_NE(notice, 0u);
  p.Focus(notice);
  p.Key("Return");
  EXPECT_TRUE(p.WaitFor("the notice closed", [&] {
    for (Window w : p.Windows())
      if (w == notice) return false;
    return true;
  }));
}

// A page that fails says why: a page the server does not have, a server
// that refuses the connection and a host without an address each give
// their own words after the address. The first two share the address
// shown (the host and path, not the port): their pictures differ only by
// those words.
TEST_F(BrowsingWindow, EachKindOfFailureSaysWhatHappened) {
  PAGE_SERVER server;
  ASSERT_GT(server.port, 0);
  server.Answer("/x.html", 404, "");
  // A port nothing listens on: taken, then given back.
  int closed = 0;
  close(ListenOnLoopback(closed));
  const std::string failures[] = {server.Address("/x.html"), "http://127.0.0.1:" + std::to_string(closed) + "/x.html",
                                  "http://no-such-host.invalid/x.html"};
  std::string links;
  for (int i = 0; i < 3; ++i)
    links += "<a href='" + failures[i] + "' style='display:block;margin:20px;width:200px;height:40px;"
             "background:#1e1ec8'>" + std::to_string(i) + "</a>";
  std::string page = Write("failures.html", "<html><body style='margin:0;background:#f0e8d0'>" + links + "</body></html>");
  Go(page);
  PROGRAM_UNDER_X::SHOT told[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(failures[i]);
    ASSERT_TRUE(Shows("the page of links", 400, 300, FirstGround));
    Settled(300);
    p.Click(bw, PageLeft + 100, PageTop + 40 + 60 * i);
    // The generated page: dark red words on white.
    ASSERT_TRUE(p.WaitFor("the failure's words", [&] {
      return Share(PageArea(60), 0xFFAA0000u, 0, 60, 40) > 0.01 && Near(At(PageLeft + 300, PageTop + 200), 0xFFFFFFFFu);
    }));
    told[i] = Settled(60);
    p.Click(bw, BackX, ButtonY);
  }
  EXPECT_GT(PROGRAM_UNDER_X::Difference(told[0], told[1]), 0.005) << "a missing page and a refused connection";
  EXPECT_GT(PROGRAM_UNDER_X::Difference(told[1], told[2]), 0.005);

  // A missing page the server words itself is shown as its page, not as
  // a generated notice.
  server.Answer("/own.html", 404, "<html><body style='margin:0;background:#1ec81e'>"
                                  "<p style='color:#1e1ec8;font-size:30px'>Not here, sorry</p></body></html>");
  ASSERT_TRUE(Shows("the page of links again", 400, 300, FirstGround));
  Settled(300);
  Go(server.Address("/own.html"));
  EXPECT_TRUE(Shows("the server's own page for a missing one", 300, 200, 0xFF1EC81Eu));
  EXPECT_GT(Share(Settled(60), 0xFF1E1EC8u, 0, 60, 40), 0.005) << "the server's own words";
  EXPECT_LT(Share(PageArea(60), 0xFFAA0000u, 0, 60, 40), 0.001) << "no generated notice";
  EXPECT_NE(server.Request("GET /own.html"), "");
}

// A page's script reads back at once what it drew on a canvas (the pixel
// paints a block), and reads a form with what the user typed into it
// through FormData (the block turns blue when the fields are right).
TEST_F(BrowsingWindow, APageScriptReadsItsCanvasAndItsFormAsTheyAre) {
  PAGE_SERVER server;
  server.Answer("/page.html", 200,
      "<html><body style='margin:0;background:#f0e8d0'>"
      "<form id=f><input name='q' style='position:absolute;left:20px;top:20px;width:200px;height:24px'>"
      "<input type=hidden name='h' value='2'></form>"
      "<div onclick='send()' style='position:absolute;left:20px;top:70px;width:100px;height:30px;"
      "background:#1e1ec8'></div>"
      "<canvas id=c width=40 height=40 style='position:absolute;left:300px;top:20px'></canvas>"
      "<div id=out style='position:absolute;left:300px;top:100px;width:100px;height:50px'></div>"
      "<script>var x = document.getElementById('c').getContext('2d'); x.fillStyle = '#c81e1e';"
      "x.fillRect(0, 0, 40, 40); var d = x.getImageData(20, 20, 1, 1).data;"
      "document.getElementById('out').style.background = 'rgb(' + d[0] + ',' + d[1] + ',' + d[2] + ')';"
      "function send() { var f = new FormData(document.getElementById('f'));"
      " document.getElementById('out').style.background ="
      "  String(new URLSearchParams(f)) == 'q=hello&h=2' ? '#1e1ec8' : '#000000'; }"
      "</script></body></html>");
  ASSERT_GT(server.port, 0);
  Go(server.Address("/page.html"));
  ASSERT_TRUE(Shows("the script's page", 450, 300, FirstGround));
  EXPECT_TRUE(Shows("the pixel read back from the canvas", 350, 125, 0xFFC81E1Eu));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 32);
  p.Type("hello");
  p.Click(bw, PageLeft + 70, PageTop + 85);
  EXPECT_TRUE(Shows("the typed form read by the script", 350, 125, 0xFF1E1EC8u));
  EXPECT_EQ(server.RequestLine(), "GET /page.html HTTP/1.1");
}

// A table row's colour shows under its cells and not in the spacing, and an
// empty list item in a cell of no width shows its marker beside it: the
// window paints the page as the same page whose item holds a blank does
// off screen.
TEST_F(BrowsingWindow, RowsColourTheirCellsAndAnEmptyItemShowsItsMarker) {
  const std::string head = "<html><body style='margin:0;background:#f0e8d0'>"
                           "<div style='display:table;border-spacing:20px'><div style='display:table-row;"
                           "background:#1ec81e'><div style='display:table-cell;width:60px;height:60px'></div>"
                           "<div style='display:table-cell;width:60px;height:60px'></div></div></div>"
                           "<div style='display:table;margin-left:100px;font-size:40px;color:#1e1ec8'>"
                           "<div style='display:table-cell'><div style='display:list-item;list-style:square'>";
  const std::string tail = "</div></div></div></body></html>";
  std::string page = Write("rows.html", head + tail);
  Write("blank.html", head + "&nbsp;" + tail);
  Go(page);
  ASSERT_TRUE(Shows("the row's colour under its first cell", 50, 50, 0xFF1EC81Eu));
  EXPECT_TRUE(Shows("the row's colour under its second cell", 130, 50, 0xFF1EC81Eu));
  PROGRAM_UNDER_X::SHOT area = Settled(300);
  for (auto [x, y] : {std::pair{90, 50}, std::pair{10, 50}, std::pair{50, 10}, std::pair{50, 90}})
    EXPECT_TRUE(Near(area.At(x, y), FirstGround)) << x << "," << y << ": " << std::hex << area.At(x, y);
  // The marker: blue left of the item's box.
  int marked = 0;
  for (int y = 100; y < 200; ++y)
    for (int x = 40; x < 100; ++x) marked += Near(area.At(x, y), 0xFF1E1EC8u, 40);
  EXPECT_GT(marked, 50);
  PROGRAM_UNDER_X::SHOT reference = OffScreen(p.tmp.file("blank.html"), area.width, area.height,
                                              p.tmp.file("reference.png"));
  ASSERT_EQ(reference.width, area.width) << "the page was not painted off screen";
  EXPECT_LT(PROGRAM_UNDER_X::Difference(area, reference), 0.001);
}

// A float inside a float lies over the blocks after it in that float, and a
// later float covers what an earlier one holds, as the window shows them.
TEST_F(BrowsingWindow, FloatsLieOverTheBlocksAfterThemAndWholeOverEachOther) {
  std::string page =
      Write("floats.html",
            "<html><body style='margin:0;background:#f0e8d0'><div style='float:left;width:300px'>"
            "<div style='height:50px'><div style='float:left;width:100px;height:100px;background:#1ec81e'></div></div>"
            "<div style='height:100px;background:#c81e1e'></div></div>"
            "<div style='float:left;width:100px;height:100px'>"
            "<span style='display:inline-block;width:100px;height:100px;background:#c81e1e'></span></div>"
            "<div style='float:left;width:100px;height:100px;margin-left:-100px;background:#1e1ec8'></div>"
            "</body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the inner float over the block after it", 50, 75, 0xFF1EC81Eu));
  EXPECT_TRUE(Shows("the later float over the earlier one's content", 350, 50, 0xFF1E1EC8u));
  PROGRAM_UNDER_X::SHOT area = Settled(200);
  EXPECT_TRUE(Near(area.At(50, 75), 0xFF1EC81Eu)) << std::hex << area.At(50, 75);
  EXPECT_TRUE(Near(area.At(200, 75), 0xFFC81E1Eu)) << std::hex << area.At(200, 75);
  EXPECT_TRUE(Near(area.At(350, 50), 0xFF1E1EC8u)) << std::hex << area.At(350, 50);
}

// What a page shows in full: a block parsed after a script read a box
// while the page loaded, a flex item as wide as its content in a narrower
// row, and a block styled by a Shift_JIS sheet's selector.
TEST_F(BrowsingWindow, BlocksAfterALayoutReadAFlexItemsContentAndAShiftJisSheetShow) {
  // ".平和" in Shift_JIS.
  Write("sjis.css", "@charset \"Shift_JIS\";\n.\x95\xBD\x98\x61 { background: #c8c81e }\n");
  std::string page = Write(
      "whole.html",
      "<html><head><link rel=stylesheet href='sjis.css'></head><body style='margin:0;background:#f0e8d0'>"
      "<div style='height:40px;width:100px;background:#c81e1e'></div>"
      "<script>document.body.offsetWidth</script>"
      "<div style='height:40px;width:100px;background:#1e1ec8'></div>"
      "<div style='display:flex;width:50px;height:40px'><div style='background:#1ec81e'>"
      "<div style='width:150px;height:40px'></div></div></div>"
      "<div class='&#x5e73;&#x548c;' style='height:40px;width:100px'></div></body></html>");
  Go(page);
  ASSERT_TRUE(Shows("the block before the script", 50, 20, 0xFFC81E1Eu));
  EXPECT_TRUE(Shows("the block parsed after the script", 50, 60, 0xFF1E1EC8u));
  EXPECT_TRUE(Shows("the flex item past its row", 120, 100, 0xFF1EC81Eu));
  EXPECT_TRUE(Shows("the block the Shift_JIS selector styles", 50, 140, 0xFFC8C81Eu));
}

// A file larger than a document's bytes hold goes through the download
// prompt to the folder typed there, byte for byte, with nothing beside it.
TEST_F(BrowsingWindow, ADownloadLargerThanMemoryHoldsIsSavedWhole) {
  const uint64_t size = (16u << 20) + 1;
  BODY_SERVER server(size);
  ASSERT_GT(server.port, 0);
  const std::string folder = p.tmp.file("saved");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  Go("http://127.0.0.1:" + std::to_string(server.port) + "/large.bin");
  Window prompt = p.WaitForWindow("File Download");
  ASSERT_TRUE(prompt) << "the download prompt";
  p.Focus(prompt);
  p.Click(prompt, DownloadFolderX, DownloadFolderY);
  p.Key("ctrl+a");
  p.Type(folder);
  p.Key("Return");
  const std::string saved = folder + "/large.bin";
  ASSERT_TRUE(p.WaitFor("the saved file", [&] { return access(saved.c_str(), F_OK) == 0; }));
  std::ifstream in(saved, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t at = 0, bad = UINT64_MAX;
  while (in && bad == UINT64_MAX) {
    in.read(block.data(), std::streamsize(block.size()));
    for (std::streamsize i = 0; i < in.gcount(); i++, at++)
      if ((unsigned char)block[size_t(i)] != BodyByte(at)) {
        bad = at;
        break;
      }
  }
  EXPECT_EQ(UINT64_MAX, bad) << "the first differing byte";
  EXPECT_EQ(size, at);
  int entries = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.' || strlen(e->d_name) > 2;
    closedir(d);
  }
  EXPECT_EQ(1, entries) << "nothing but the file in the folder";
}

}  // namespace
