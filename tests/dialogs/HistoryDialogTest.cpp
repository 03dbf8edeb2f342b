// The history dialog over the browsing store's visit episodes.
#include <cstdlib>
#include <ctime>
#include <langinfo.h>

#include "DialogKit.h"
#include "RuntimeKit.h"
#include "StoreKit.h"
#include "dialogs/HistoryDialog.h"

namespace {

using namespace dlg;

struct History : DIALOG_TEST {
  STORE_SCOPE scope;
  std::u16string icon = RuntimeFile16("grf/Velunor.png");
  void Visit(const char16_t* title, const char16_t* address, const char16_t* iconPath, int64_t when) {
    EPSD e;
    e.label = title;
    e.address = address;
    e.iconPath = iconPath;
    e.visited = when;
    scope.store.mutex.On();
    scope.store.history.AppendItem(&e);
    scope.store.mutex.Off();
  }
  HSTR_FORM* Show() {
    HSTR_FORM* f = Open<HSTR_FORM>(FormHistory);
    if (f) {
      f->LoadFields(LoadBothPhases);
      f->Distribute();
    }
    return f;
  }
};

TEST_F(History, OpensOnTheNewestAndLoadsIconsFromTheNewestDown) {
  Visit(u"Zero", u"http://zero/", icon.c_str(), 1000);
  Visit(u"One", u"http://one/", u"", 2000);
  Visit(u"Two", u"http://two/", icon.c_str(), 3000);
  HSTR_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"History");
  EXPECT_EQ(f->grid.current, 2);
  EXPECT_EQ(f->next_icon, 2);
  EXPECT_EQ(f->OnIdle(0), 1);
  EXPECT_NE(f->icons[2].flags & ICON::Made, 0u);
  EXPECT_EQ(f->icons[0].flags & ICON::Made, 0u);
  EXPECT_EQ(f->redraws, 0);
  f->OnIdle(0);
  EXPECT_EQ(f->icons[1].flags & ICON::Made, 0u);  // no icon path
  f->OnIdle(0);
  EXPECT_NE(f->icons[0].flags & ICON::Made, 0u);
  EXPECT_EQ(f->redraws, 1);  // at row 0
  EXPECT_EQ(f->next_icon, -1);
  CELL cell;
  ASSERT_EQ(f->LayCellValue(1, HSTR_FORM::IconColumn, cell), 1);
  EXPECT_EQ(cell.icon, &Global.icons[DefaultSiteIcon]);
  ASSERT_EQ(f->LayCellValue(2, HSTR_FORM::IconColumn, cell), 1);
  EXPECT_EQ(cell.icon, &f->icons[2]);
  ASSERT_EQ(f->LayCellValue(2, HSTR_FORM::TitleColumn, cell), 1);
  EXPECT_EQ(Str(cell.text), u"Two");
  ASSERT_EQ(f->LayCellValue(0, HSTR_FORM::AddressColumn, cell), 1);
  EXPECT_EQ(Str(cell.text), u"http://zero/");
  EXPECT_EQ(f->LayCellValue(3, HSTR_FORM::TitleColumn, cell), 0);
  EXPECT_EQ(f->LayCellValue(0, 5, cell), 0);
}

TEST_F(History, TheTimeIsTheLocalDateAndMinute) {
  const char* tz = getenv("TZ");
  std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  Visit(u"T", u"http://t/", u"", 86400 * 365 + 3600 * 13 + 60 * 7);  // 1971-01-01 13:07 UTC
  HSTR_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  CELL cell;
  ASSERT_EQ(f->LayCellValue(0, HSTR_FORM::TimeColumn, cell), 1);
  time_t when = 86400 * 365 + 3600 * 13 + 60 * 7;
  // The locale's date with the whole year.
  std::string format = nl_langinfo(D_FMT);
  for (size_t at; (at = format.find("%y")) != std::string::npos;) format.replace(at, 2, "%Y");
  char expected[64];
  strftime(expected, sizeof expected, (" " + format + " %H:%M ").c_str(), localtime(&when));
  EXPECT_EQ(Narrow(Str(cell.text)), expected);
  EXPECT_NE(Narrow(Str(cell.text)).find("13:07"), std::string::npos);
  if (tz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(History, AnEmptyHistoryStopsTheLoaderAtOnce) {
  HSTR_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->row_count, 0);
  EXPECT_EQ(f->next_icon, -1);
  f->OnIdle(0);
  EXPECT_EQ(f->redraws, 0);
}

TEST_F(History, ActivationGivesTheAddressAndControlHCancels) {
  Visit(u"A", u"http://a/", u"", 1);
  Visit(u"Empty", u"", u"", 2);
  HSTR_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  Visit(u"Secret", u"ftp://me:pw@host/", u"", 3);
  CELL shown;
  ASSERT_EQ(f->LayCellValue(2, HSTR_FORM::AddressColumn, shown), 1);
  EXPECT_EQ(Str(shown.text), u"ftp://me@host/");  // shown without its password
  VRNT row;
  row.SetInt4(0);
  f->OnWidgetNotify(&f->grid, HistoryGrid, row, nullptr, WnActivate);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  EXPECT_EQ(LastText(), u"http://a/");
  f = Show();
  ASSERT_NE(f, nullptr);
  row.SetInt4(1);
  f->OnWidgetNotify(&f->grid, HistoryGrid, row, nullptr, WnActivate);
  ASSERT_EQ(client.results.size(), 2u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  EXPECT_EQ(LastText(), u"");
  // A row beyond the present history does nothing.
  f = Show();
  ASSERT_NE(f, nullptr);
  scope.store.mutex.On();
  scope.store.history.Erase();
  scope.store.mutex.Off();
  row.SetInt4(1);
  f->OnWidgetNotify(&f->grid, HistoryGrid, row, nullptr, WnActivate);
  EXPECT_EQ(client.results.size(), 2u);
  Press(0x68, 4);
  ASSERT_EQ(client.results.size(), 3u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbCancelled));
}

}  // namespace
