// Real pages on channels: a page opens a channel to another page, which
// joins it and serves its requests on its own thread (messages 305 and 306
// through its publication), so scripts of the first reach the objects of
// the second and the second calls back into the first.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LivePageKit.h"
#include "bindings/PageScriptHost.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "host/Channels.h"
#include "html/HtmlElement.h"
#include "sys/Darevura.h"

namespace {

using live_page::Await;
using live_page::NoNavigation;

using LIVE_PAGE = live_page::OWNED_PAGE;

class PageChannels : public ::testing::Test {
protected:
  std::string folder;
  void SetUp() override {
    char pattern[] = "/tmp/page-channels-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder = pattern;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    PageSettings = PAGE_SETTINGS();
    RegisterPageNavigation(&NoNavigation);
    RegisterPageScripts();
    ChannelInvitePage = VozuInvitePage;
  }
  void TearDown() override {
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
    ChannelInvitePage = nullptr;
    rmdir(folder.c_str());
  }
};

const char* const Markup =
    "<body><p id=log></p><script>"
    "function log(s) { document.getElementById('log').appendChild(document.createTextNode(s + ';')) }"
    "var o = {a: 1, name: 'far', twice: function (p, x) { return p.times(x) + p.times(x) }};"
    "</script></body>";

TEST_F(PageChannels, AnInvitedPageJoinsAndServesOnItsOwnThread) {
  // The far page runs on its publication's thread, as a shown page does.
  LIVE_PAGE far("http://a.test/far.html");
  far.page->SetFlags(PBLC::InputEnabled);
  far.page->Activate(0);
  far.Feed(Markup);
  ASSERT_TRUE(Await([&] { return far.Has(PAGE::Complete); }));

  // The near page is driven here; it asks and waits on this thread.
  LIVE_PAGE near("http://a.test/near.html");
  ASSERT_EQ(near.page->OpenSession(), 1);
  near.Feed(Markup);
  near.page->DispatchEvents(0);
  VOZU_CNCT* client = near.Host().OpenChannel(&far.Scripts(), -1);
  ASSERT_NE(client, nullptr);
  // The far page joins by number and asks for this page's window meanwhile,
  // which this thread answers while it waits for the far page's.
  sxSlot* remote = near.Host().GrantStranger(client, 0, 0);
  ASSERT_NE(remote, nullptr);
  sxSlot cell = {};
  fxReference(near.Host().machine, &cell, remote);
  near.Host().SetProperty(near.Host().window, fxID(near.Host().machine, u"far"), &cell);

  near.Run("log(far.o.a + ' ' + far.o.name + ' ' + typeof far.missing);"
           // The far page calls back into this one while this one waits.
           "log(far.o.twice({times: function (x) { log('called ' + x); return x * 10 }}, 4));"
           "far.o.a = 5;");
  EXPECT_EQ(near.Text(u"log"), "1 far undefined;called 4;called 4;80;");
  // The far page's own scripts see the write: run there through its thread.
  near.Run("far.log('a is ' + far.o.a)");
  EXPECT_EQ(far.Text(u"log"), "a is 5;");
  EXPECT_TRUE(Await([&] { return far.Has(PAGE::ChannelOpen); }));
  ASSERT_NE(far.Host().rootStranger, nullptr);
}

}  // namespace
