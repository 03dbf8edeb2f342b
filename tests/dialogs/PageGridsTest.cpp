// The headers and cookies dialogs over a page's document.
#include <cstdlib>
#include <ctime>

#include "DialogKit.h"
#include "StoreKit.h"
#include "dialogs/CookiesDialog.h"
#include "dialogs/HeadersDialog.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"

namespace {

using namespace dlg;

struct PageGrids : DIALOG_TEST {
  STORE_SCOPE scope;
  DCMT document;
  std::unique_ptr<PAGE> page;
  void Load(const char* address) {
    WURI u;
    u.Configure(address, nullptr, 0);
    document.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    page.reset(new PAGE(document));
  }
  void Header(const char* key, const char* value) {
    BTKV line;
    line.key = key;
    line.value = value;
    document.headers.AppendItem(&line);
  }
  VRNT Page() { return VRNT(page.get(), Tag4("PAGE"), VRNT::Record); }
  template<class T> T* Show(unsigned id) {
    T* f = Open<T>(id, Page());
    if (f) {
      f->LoadFields(LoadBothPhases);
      f->Distribute();
    }
    return f;
  }
  static std::u16string Cell(GRID_DATA& g, int row, unsigned key) {
    CELL c;
    return g.LayCellValue(row, key, c) ? Str(c.text) : u"<none>";
  }
};

TEST_F(PageGrids, HeadersInTheOrderKeptWithTheEntityNameInTheTitle) {
  Load("http://example.org/dir/page.html?q=secret");
  Header("Content-Type", "text/html");
  Header("Server", "caf\xE9");
  HTTP_FORM* f = Show<HTTP_FORM>(FormHeaders);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Narrow(Shown(*f)).find("?q="), std::string::npos);
  EXPECT_EQ(Shown(*f).rfind(u"HTTP headers from ", 0), 0u);
  ASSERT_EQ(f->LayRowCount(), 2);
  EXPECT_EQ(Cell(*f, 0, 1), u"Content-Type");
  EXPECT_EQ(Cell(*f, 0, 2), u"text/html");
  EXPECT_EQ(Cell(*f, 1, 2), u"caf\u00E9");  // bytes as Latin-1
  EXPECT_EQ(Cell(*f, 2, 1), u"<none>");
  EXPECT_EQ(Cell(*f, 0, 3), u"<none>");
  EXPECT_EQ(std::u16string(f->LayColumnLabel(1)), u"Name");
  // The copy stays as it was loaded.
  Header("Late", "x");
  EXPECT_EQ(f->LayRowCount(), 2);
  // Activation: OK with the row; below the rows: nothing.
  VRNT row;
  row.SetInt4(5);
  f->grid.value = row;
  f->OnWidgetNotify(&f->grid, HeadersGrid, row, nullptr, WnActivate);
  EXPECT_TRUE(client.results.empty());
  row.SetInt4(1);
  f->grid.value = row;
  f->OnWidgetNotify(&f->grid, HeadersGrid, row, nullptr, WnActivate);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  EXPECT_EQ(client.lastNumber, 1);
}

TEST_F(PageGrids, OnlyAPageOpensThem) {
  Load("http://example.org/");
  EXPECT_EQ(Open<HTTP_FORM>(FormHeaders, VRNT(&document, Tag4("DCMT"), VRNT::Record)), nullptr);
  EXPECT_EQ(Open<COOK_FORM>(FormCookies, VRNT(nullptr, Tag4("PAGE"), VRNT::Record)), nullptr);
  EXPECT_EQ(Form(), nullptr);
}

TEST_F(PageGrids, CookiesAreCheckedButNeverStored) {
  const char* tz = getenv("TZ");
  std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  Load("http://www.example.org/a?b");
  Header("SET-COOKIE2", "a=1; Path=/x");
  Header("Content-Type", "text/html");
  Header("Set-Cookie", "b=2; Max-Age=0");
  Header("set-cookie", "=novalue");
  COOK_FORM* f = Show<COOK_FORM>(FormCookies);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f).rfind(u"Cookies sent by ", 0), 0u);
  ASSERT_EQ(f->LayRowCount(), 3);
  EXPECT_EQ(Cell(*f, 0, 1), u"a");
  EXPECT_EQ(Cell(*f, 0, 2), u"1");
  EXPECT_EQ(Cell(*f, 0, 3), u"www.example.org");
  EXPECT_EQ(Cell(*f, 0, 4), u"/x");
  EXPECT_EQ(Cell(*f, 0, 6), u"1");
  EXPECT_EQ(Cell(*f, 2, 6), u"0");  // no name
  char epoch[64], before[64];
  time_t zero = 0, minus = -1;
  strftime(epoch, sizeof epoch, "%x %H:%M", localtime(&zero));
  strftime(before, sizeof before, "%x %H:%M", localtime(&minus));
  EXPECT_EQ(Narrow(Cell(*f, 0, 5)), epoch);
  EXPECT_EQ(Narrow(Cell(*f, 1, 5)), before);
  EXPECT_EQ(Cell(*f, 0, 7), u"<none>");
  TEXT<char> sent;
  EXPECT_EQ(scope.store.FindCookiesFor(&document, sent, 0), 0);  // the jar is untouched
  // Refused by the settings: every row reads 0.
  bool enabled = scope.store.cookieSettings.enabled;
  scope.store.cookieSettings.enabled = false;
  f = Show<COOK_FORM>(FormCookies);
  scope.store.cookieSettings.enabled = enabled;
  ASSERT_NE(f, nullptr);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Cell(*f, r, 6), u"0") << r;
  if (tz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
