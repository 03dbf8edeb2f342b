// Elements configured by their tag on a real page, with its scripts and
// composer: a select's options reach its list widget at layout, where
// scripts read and change the choice and the form submits it.
#include "ScriptPageKit.h"

#include <string>

#include "widgets/List.h"

namespace {

class ConfiguredPage : public ScriptPageKit {
protected:
  // Submits the page's form as its submit button does; the address followed.
  std::string Submit(const char* button) {
    KitFollows().clear();
    page->SubmitForm(E(button), PAGE::FollowByUser);
    return KitFollows().size() == 1 ? KitFollows()[0].address : std::string("(nothing)");
  }
};

TEST_F(ConfiguredPage, ASelectsOptionsAreChosenByScriptsAndSubmitted) {
  Load("<body><form action=s><select id=s name=colour><option>Red<option value=g selected>Green"
       "<optgroup label=More><option> Blue </option></optgroup></select>"
       "<input id=go type=submit></form><div id=log></div>"
       "<script>document.getElementById('log').textContent = String(document.getElementById('s').selectedIndex)"
       "</script></body>");
  // A script after the select reads its choice before the page is laid out.
  EXPECT_EQ(Log(), "1");
  ASSERT_TRUE(E("s")->widget);
  ASSERT_EQ(E("s")->widget->kind, unsigned(WdgtList));
  LIST_WDGT* list = static_cast<LIST_WDGT*>(E("s")->widget);
  EXPECT_EQ(list->optionCount, 4) << "three options and their group";
  EXPECT_FALSE(E("s")->redraw & HTML_REDRAW_VIEWPORT);
  Run("var s = document.getElementById('s'), log = document.getElementById('log');"
      "log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "1");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=g");
  // A script's choice is what the form sends; an option's text is its value.
  Run("s.selectedIndex = 3; log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "3");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Blue");
  Run("s.selectedIndex = 0");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Red");
  // An option a script adds is in the list once the page is laid out again.
  Run("var o = document.createElement('option'); o.textContent = 'Violet'; s.appendChild(o)");
  Paint();
  EXPECT_EQ(list->optionCount, 5);
  Run("s.selectedIndex = 4; log.textContent = String(s.selectedIndex)");
  EXPECT_EQ(Log(), "4");
  EXPECT_EQ(Submit("go"), "http://example.org/dir/s?colour=Violet");
}

}  // namespace
