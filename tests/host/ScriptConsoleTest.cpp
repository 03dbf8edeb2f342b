// The script console's text: what it keeps, the line form, and reports.
#include "HostKit.h"

namespace {

struct OPEN_CONSOLE {
  CNSL_TEXT console;
  OPEN_CONSOLE() { ShowScriptConsole(&console); }
  ~OPEN_CONSOLE() { CloseScriptConsole(&console); }
  std::string Text() { return Utf8Of(console.LayText()); }
};

TEST(ScriptConsole, KeepsTheLast50000UnitsAndTheNewLine) {
  OPEN_CONSOLE open;
  std::u16string line(99, u'x');
  line += u'\n';
  for (int i = 0; i < 600; i++) {
    line[0] = char16_t(u'a' + i % 26);
    open.console.SetNotice(line.data(), long(line.size()));
  }
  std::string text = open.Text();
  EXPECT_LE(text.size(), 50000u + 100u);
  EXPECT_GE(text.size(), 50000u);
  // The newest line is whole at the end.
  EXPECT_EQ(text.substr(text.size() - 100, 1), std::string(1, char('a' + 599 % 26)));
  // What was cut is the oldest text: the kept part ends as the full text did.
  std::string full;
  for (int i = 0; i < 600; i++) full += char('a' + i % 26) + std::string(98, 'x') + "\n";
  EXPECT_EQ(full.substr(full.size() - text.size()), text);
}

TEST(ScriptConsole, LinesCarryTheAddressAndNothingIsKeptWhileClosed) {
  TEST_PAGE page;
  page.address = "http://a.test/caf\xc3\xa9.html";
  ASSERT_TRUE(page.Load(u"<p>x</p>"));
  VOZU::WriteConsole(&page, u"dropped", -1);  // no console open
  OPEN_CONSOLE open;
  EXPECT_EQ(open.Text(), "");
  VOZU::WriteConsole(&page, u"hello", -1);
  VOZU::WriteConsole(nullptr, u"no page", 2);
  VOZU::WriteConsole(&page, u"ignored", 0);
  EXPECT_EQ(open.Text(), "http://a.test/caf\xc3\xa9.html: hello\n: no\nhttp://a.test/caf\xc3\xa9.html: \n");
}

TEST(ScriptConsole, ReportsWriteTextAndJson) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(u"<p>x</p>"));
  OPEN_CONSOLE open;
  page.address = "";
  page.host.Report(u"note", nullptr);
  page.Run("var value = { a: [1, 'two'], b: null }");
  sxSlot* value = page.host.GetProperty(page.host.window, fxID(page.host.machine, u"value"));
  ASSERT_NE(value, nullptr);
  page.host.Report(nullptr, value);
  sxSlot nothing = {};
  nothing.kind = SX_UNDEFINED_KIND;
  page.host.Report(nullptr, &nothing);
  // The engine's dump form writes values without a JSON form too.
  EXPECT_EQ(open.Text(), ": note\n: {\"a\":[1,\"two\"],\"b\":null}\n: undefined\n");
}

TEST(ScriptConsole, ClearingLeavesNothing) {
  OPEN_CONSOLE open;
  open.console.SetNotice(u"line\n", 5);
  open.console.Clear();
  EXPECT_EQ(open.Text(), "");
}

}  // namespace
