// Message channels: a port posts to the page of the other port, a closed
// port posts nothing, and the species of channels and ports.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"

namespace {

TEST(MessageChannels, PortsPostToEachOtherUntilClosed) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<p>x</p>"));
  EXPECT_EQ("null null true true false true",
            page.Run("var c = new MessageChannel(); var p1 = c.port1, p2 = c.port2; var seen = [];"
                     "c.port1.onmessage = function (e) { seen.push('1:' + e.data); };"
                     "c.port2.onmessage = function (e) { seen.push('2:' + JSON.stringify(e.data)); };"
                     "c.port1.postMessage({a: 1}); c.port2.postMessage('hi');"
                     "console.log(c.port1.port1, c.port2.port2, c.port1 instanceof MessagePort,"
                     "            c instanceof MessageChannel, c instanceof MessagePort,"
                     "            c.port2 === c.port2);"));
  page.host.DispatchPendingTasks();
  EXPECT_EQ("2:{\"a\":1},1:hi",
            page.Run("console.log(seen.join()); seen = []; p1.close(); p1.postMessage('dropped');"
                     "p2.postMessage('still');"));
  page.host.DispatchPendingTasks();
  EXPECT_EQ("1:still", page.Run("console.log(seen.join());"));
}

}  // namespace
