// The browsing window of the real program under X: a typed file address
// shows its page at once, filling the page's area as the page painted off
// screen does, links lead on and Back and Forward return, the wheel moves
// the page, a form sends what was typed into it to a server, an image map's
// areas lead on, Find selects a word, the page's menu copies a link's
// address, a select's rows are drawn and chosen in their own window, and
// the program ends cleanly once its windows are asked to close.
//
// VELUNOR_BROWSING_SHOT=path saves the window with the first page shown
// (the picture of the browsing window in docs/images).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "HttpRequestKit.h"
#include "ProgramUnderX.h"

namespace {

// The browsing window's place of things, in window coordinates: the address
// field, Back and Forward in the tool bar, and the first page's area (below
// the tool bar, the page's frame and its caption).
constexpr int AddressX = 430, AddressY = 15;
constexpr int BackX = 35, ForwardX = 98, ButtonY = 15;
constexpr int PageLeft = 2, PageTop = 52;
// The default page model places the first page 500 pixels wide.
constexpr int PageRight = 502;

// The display, with room for the file manager right of the browsing window
// (which opens at (20, 20)-(920, 620)).
constexpr int DisplayWidth = 1800, DisplayHeight = 800, AsideX = 960;

// The pages' grounds, told apart by one pixel.
constexpr uint32_t FirstGround = 0xFFF0E8D0u, SecondGround = 0xFFD0F0D8u, AnswerGround = 0xFFD8E0F8u;

bool Near(uint32_t a, uint32_t b, int channel = 8) {
  for (int shift : {16, 8, 0}) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > channel || d < -channel) return false;
  }
  return true;
}

// A server on the loopback interface that answers each request with a page
// (the first with `first` when one is given, a path given its own page with
// its own), and keeps the requests whole.
class ONE_REQUEST_SERVER {
public:
  explicit ONE_REQUEST_SERVER(std::string first = "") : firstPage(std::move(first)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port = ntohs(a.sin_port);
    worker = std::thread([this] { Serve(); });
  }
  ~ONE_REQUEST_SERVER() {
    stop = true;
    if (worker.joinable()) worker.join();
    if (listener >= 0) close(listener);
  }
  // The page answered for a path (as the request line names it).
  void Answer(const std::string& path, const std::string& body, const std::string& type = "text/html") {
    std::lock_guard<std::mutex> hold(lock);
    pages[path] = {type, body};
  }
  std::string RequestLine(size_t i = 0) {
    std::lock_guard<std::mutex> hold(lock);
    return i < requests.size() ? requests[i].substr(0, requests[i].find("\r\n")) : std::string();
  }
  // The whole request (head and body), empty when none came.
  std::string Request(size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    return i < requests.size() ? requests[i] : std::string();
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return requests.size();
  }
  int port = 0;

private:
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread worker;
  std::mutex lock;
  std::vector<std::string> requests;
  std::map<std::string, std::pair<std::string, std::string>> pages;
  std::string firstPage;

  // Polls in short steps so that the destructor ends it.
  void Serve() {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[2048];
      while (!stop && !HttpRequestSize(request)) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::string line = request.substr(0, request.find("\r\n"));
      size_t from = line.find(' '), to = line.rfind(' ');
      std::string path = from != std::string::npos && to > from ? line.substr(from + 1, to - from - 1) : "";
      std::string type = "text/html", body;
      {
        std::lock_guard<std::mutex> hold(lock);
        bool first = requests.empty();
        requests.push_back(request);
        auto page = pages.find(path);
        if (page != pages.end())
          type = page->second.first, body = page->second.second;
        else if (first && !firstPage.empty())
          body = firstPage;
        else
          body = "<html><body style='margin:0;background:#d8e0f8'><p>Thanks.</p></body></html>";
      }
      std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ssize_t sent = write(c, answer.data(), answer.size());
      (void)sent;
      close(c);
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
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, picture.c_str())) return s;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return s;
  s.width = int(image.width);
  s.height = int(image.height);
  s.argb = std::move(pixels);
  return s;
}

struct BrowsingWindow : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window bw = 0;

  void SetUp() override {
    PROGRAM_UNDER_X::OPTIONS o;
    o.args = {"-b"};
    o.width = DisplayWidth;
    o.height = DisplayHeight;
    ASSERT_TRUE(p.Start(o));
    // The file manager comes too: it is moved off the browsing window (a
    // covered part reads as black), which is the one titled with the
    // product's name alone.
    Window fm = p.WaitForWindow("Velunor  : :  /");
    ASSERT_NE(fm, 0u);
    ASSERT_TRUE(p.WaitFor("the browsing window", [&] {
      for (Window w : p.Windows())
        if (p.Title(w) == "Velunor") return (bw = w) != 0;
      return false;
    }));
    XMoveWindow(p.peer, fm, AsideX, 0);
    ASSERT_TRUE(p.WaitFor("the file manager aside", [&] {
      p.Sync();
      return p.Frame(fm).x >= AsideX;
    }));
    p.Focus(bw);
  }
  // The browsing window asks "Do you want to exit ?" (its default setting)
  // and closes on Yes, the question's default button; the file manager then
  // ends the program.
  void TearDown() override {
    if (!bw) return;
    SendCloseRequest(p.peer, bw);
    Window question = p.WaitForWindow("Please Confirm");
    if (question) {
      p.Focus(question);
      p.Key("Return");
      EXPECT_TRUE(p.WaitFor("the browsing window to close", [&] {
        for (Window w : p.Windows())
          if (w == bw) return false;
        return true;
      }));
    }
    p.Stop();
  }

  std::string Write(const std::string& name, const std::string& html) {
    std::ofstream(p.tmp.file(name), std::ios::binary) << html;
    return "file://" + p.tmp.file(name);
  }
  // Types the address into the tool bar's field and Return.
  void Go(const std::string& address) {
    p.Click(bw, AddressX, AddressY);
    p.Key("ctrl+a");
    p.Type(address);
    p.Key("Return");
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

// The wheel scrolls the page down and back up to where it was.
TEST_F(BrowsingWindow, TheWheelMovesThePageBothWays) {
  std::string tall = TallPage(100);
  Go(tall);
  ASSERT_TRUE(Shows("the tall page's first block", 200, 50, 0xFFC81E1Eu));
  // The page shows its scroll bar while the pointer is over it.
  p.MoveTo(bw, PageLeft + 200, PageTop + 200);
  PROGRAM_UNDER_X::SHOT top = Settled(400);
  p.Wheel(bw, PageLeft + 200, PageTop + 200, -3);
  EXPECT_TRUE(p.WaitFor("the page scrolled down", [&] { return PROGRAM_UNDER_X::Difference(PageArea(400), top) > 0.2; }));
  p.Wheel(bw, PageLeft + 200, PageTop + 200, 6);
  EXPECT_TRUE(p.WaitFor("the page back at the top", [&] { return PROGRAM_UNDER_X::Difference(PageArea(400), top) < 0.01; }));
}

// Text typed into a page's field goes to the server with the form.
TEST_F(BrowsingWindow, AFormSendsTheTypedText) {
  ONE_REQUEST_SERVER server;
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

// A page's script reads back at once what it drew on a canvas (the pixel
// paints a block), and reads a form with what the user typed into it
// through FormData (the block turns blue when the fields are right).
TEST_F(BrowsingWindow, APageScriptReadsItsCanvasAndItsFormAsTheyAre) {
  ONE_REQUEST_SERVER server(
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
  Go("http://127.0.0.1:" + std::to_string(server.port) + "/page.html");
  ASSERT_TRUE(Shows("the script's page", 450, 300, FirstGround));
  EXPECT_TRUE(Shows("the pixel read back from the canvas", 350, 125, 0xFFC81E1Eu));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 32);
  p.Type("hello");
  p.Click(bw, PageLeft + 70, PageTop + 85);
  EXPECT_TRUE(Shows("the typed form read by the script", 350, 125, 0xFF1E1EC8u));
  EXPECT_EQ(server.RequestLine(0), "GET /page.html HTTP/1.1");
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
  ONE_REQUEST_SERVER server;
  ASSERT_GT(server.port, 0);
  server.Answer("/page.html",
                "<html><body style='margin:0;background:#f0e8d0'>"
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
  server.Answer("/fetched", "#c81e1e", "text/plain");
  server.Answer("/requested", "#1ec8c8", "text/plain");
  Go("http://127.0.0.1:" + std::to_string(server.port) + "/page.html");
  ASSERT_TRUE(Shows("the form's page", 450, 300, FirstGround));
  Settled(200);
  p.Click(bw, PageLeft + 100, PageTop + 32);
  p.Type("hello");
  p.Click(bw, PageLeft + 70, PageTop + 85);
  EXPECT_TRUE(Shows("the answer to the fetch", 350, 45, 0xFFC81E1Eu));
  p.Click(bw, PageLeft + 190, PageTop + 85);
  EXPECT_TRUE(Shows("the answer to the request", 350, 125, 0xFF1EC8C8u));
  ASSERT_EQ(server.Count(), 3u);
  EXPECT_EQ(server.RequestLine(0), "GET /page.html HTTP/1.1");
  const std::map<std::string, std::string> sent = {{"q", "hello"}, {"h", "2"}};
  for (size_t i : {1, 2}) {
    HTTP_REQUEST r = ParseHttpRequest(server.Request(i));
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
  ONE_REQUEST_SERVER server;
  ASSERT_GT(server.port, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  server.Answer("/second.html",
                "<html><body style='margin:0;background:#d0f0d8'>"
                "<div onclick=\"location.href = '/third.html?from=script'\" style='position:absolute;left:20px;top:20px;"
                "width:100px;height:30px;background:#1e1ec8'></div></body></html>");
  server.Answer("/third.html?from=script", "<html><body style='margin:0;background:#d8e0f8'><p>Third.</p></body></html>");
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
  EXPECT_EQ(ParseHttpRequest(server.Request(0)).target, "/second.html");
  EXPECT_EQ(ParseHttpRequest(server.Request(1)).target, "/third.html?from=script");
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

}  // namespace
