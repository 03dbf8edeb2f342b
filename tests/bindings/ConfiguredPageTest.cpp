// Elements configured by their tag on a real page, with its scripts and
// composer: a select's options reach its list widget at layout, where
// scripts read and change the choice and the form submits it.
#include "ScriptPageKit.h"

#include <cstring>
#include <string>
#include <vector>

#include "docs/DocumentRecord.h"
#include "html/HtmlParser.h"
#include "style/StyleManager.h"
#include "sys/Paths.h"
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

namespace {

// The sources of a picture are chosen by the viewport the page is laid out
// in (800 wide here), and the image takes the chosen source's size.
TEST_F(ConfiguredPage, APictureChoosesItsSourceByThePagesViewport) {
  Load("<body><picture><source media='(max-width: 700px)' srcset='narrow-picture.png 500w'>"
       "<source media='(min-width: 700px)' srcset='wide-picture.png 1000w' width=300 height=120>"
       "<img id=i src=plain.png></picture>"
       "<img id=s srcset='small-image.png 200w, large-image.png 900w' sizes='(min-width: 600px) 850px, (max-width: 599px) 100px'>"
       "</body>");
  ASSERT_TRUE(E("i")->document);
  TEXT<char> address;
  E("i")->document->address.LayFullAddress(address);
  EXPECT_STREQ(address.data, "http://example.org/dir/wide-picture.png");
  ASSERT_TRUE(E("s")->document);
  E("s")->document->address.LayFullAddress(address);
  EXPECT_STREQ(address.data, "http://example.org/dir/large-image.png");
  EXPECT_EQ(E("i")->width, int(HTML_PRSR::Quantify(u"300")));
  EXPECT_EQ(E("i")->height, int(HTML_PRSR::Quantify(u"120")));
}

// Computed box values come from the laid-out box, and pictures print as
// the addresses of their documents.
TEST_F(ConfiguredPage, ComputedStyleReadsTheLaidOutBoxAndPictureAddresses) {
  Load("<style>body{margin:0}</style><body>"
       "<div id=a style='margin:0 10px;padding:5px;border:2px solid red;line-height:15px'>x</div>"
       "<div id=b style='margin:0 10px;padding:5px;border:2px solid red;box-sizing:border-box'>x</div>"
       "<div id=c style='width:200px;margin:0 auto'>x</div>"
       "<div id=d style='background-image:url(sky.png)'>x</div>"
       "<ul id=u style='list-style-image:url(dot.png)'><li>x</ul><div id=log></div></body>");
  Paint();
  struct ROW {
    const char* id;
    const char* property;
    const char* text;
  };
  const ROW rows[] = {
      {"a", "width", "766px"},
      {"a", "height", "15px"},
      {"a", "margin", "0px 10px 0px 10px"},
      {"a", "borderLeftWidth", "2px"},
      {"b", "width", "780px"},
      {"c", "marginLeft", "300px"},
      {"c", "width", "200px"},
      {"d", "backgroundImage", "url(http://example.org/dir/sky.png)"},
      {"u", "listStyleImage", "url(http://example.org/dir/dot.png)"},
      {"a", "backgroundImage", ""},
  };
  for (const ROW& r : rows) {
    Run(std::string("document.getElementById('log').textContent = getComputedStyle(document.getElementById('") +
        r.id + "'))." + r.property);
    EXPECT_EQ(Log(), r.text) << r.id << " " << r.property;
  }
}

}  // namespace

namespace {

// Bound to the program's settings block, configuration reads the block at
// every call: images, frames, forms, the tab key's reach and the language.
TEST_F(ConfiguredPage, ConfigurationReadsTheProgramsSettingsAsTheyStand) {
  GLBL_BLCK block;
  memset(&block, 0, sizeof block);
  block.enableScripts = block.authorStyles = block.displayForms = 1;
  block.tabulation = CNFG_TAB_WIDGETS;
  PageSettings.program = &block;
  Load("<body><img id=i src=a.png><iframe id=f src=frame.html></iframe><noframes id=nf>x</noframes>"
       "<noembed id=ne>y</noembed><a id=a href=x.html>x</a><form id=form><input id=t name=t></form>"
       "<div id=log></div></body>");
  EXPECT_EQ(KitFetches().size(), 0u) << "neither pictures nor frames";
  EXPECT_EQ(E("i")->document, nullptr);
  EXPECT_EQ(E("f")->document, nullptr);
  EXPECT_FALSE(E("nf")->state & HTML_STATE_HIDDEN) << "frames off: their stand-in shows";
  EXPECT_FALSE(E("ne")->state & HTML_STATE_HIDDEN) << "pictures off: their stand-in shows";
  EXPECT_EQ(E("t")->tabOrder, -1) << "Tab reaches widgets";
  EXPECT_EQ(E("a")->tabOrder, 0) << "but not links";
  EXPECT_FALSE(E("t")->state & HTML_STATE_HIDDEN);
  // Changed preferences apply to the next configuration.
  block.showImages = block.showFrames = 1;
  block.tabulation = CNFG_TAB_LINKS;
  block.displayForms = 0;
  Run("document.getElementById('i').src = 'b.png'; document.getElementById('f').src = 'other.html';"
      "document.getElementById('a').href = 'y.html'; document.getElementById('t').name = 'u'");
  Paint();
  std::vector<std::string> addresses;
  for (const KIT_FETCH& f : KitFetches()) addresses.push_back(f.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{"http://example.org/dir/b.png", "http://example.org/dir/other.html"}));
  EXPECT_EQ(E("a")->tabOrder, -1);
  EXPECT_TRUE(E("t")->state & HTML_STATE_HIDDEN) << "forms off";
  PageSettings.program = nullptr;
}

// The language index is read only while requesting pages in a language is on.
TEST_F(ConfiguredPage, ThePageLanguageFollowsItsSwitch) {
  GLBL_BLCK block;
  memset(&block, 0, sizeof block);
  PageSettings.program = &block;
  block.pageLanguage = 30;
  EXPECT_EQ(PageSettings.PageLanguage(), 0u);
  block.requestLanguage = 1;
  EXPECT_EQ(PageSettings.PageLanguage(), 30u);
  block.tabulation = 9;
  EXPECT_EQ(PageSettings.Tabulation(), unsigned(CNFG_TAB_LINKS)) << "an unknown mode reaches the most";
  PageSettings.program = nullptr;
  PageSettings.pageLanguage = 12;
  EXPECT_EQ(PageSettings.PageLanguage(), 12u);
}

}  // namespace

namespace {

// The fetched document of a font file, given the bytes of a shipped font
// (or failed) and received by the page.
class FontArrival : public ConfiguredPage {
protected:
  DCMT* Fetched(const char* name) {
    for (const KIT_FETCH& f : KitFetches())
      if (f.address.find(name) != std::string::npos) return f.document;
    return nullptr;
  }
  void Arrive(DCMT* d, bool ok) {
    if (ok) {
      TEXT<unsigned char> bytes;
      ASSERT_TRUE(bytes.FromFile(RuntimeFile16("fnt/lato/Lato-Bold.ttf").c_str()));
      d->AppendBytes(bytes.data, long(bytes.count));
      d->state = DocumentComplete;
    } else {
      d->state = DocumentFailed;
    }
    page->OnStuffReception(d, nullptr);
    page->DispatchEvents(0);
  }
};

TEST_F(FontArrival, AScriptsFontFaceSettlesItsPromiseWhenItsFileArrives) {
  Load("<body><div id=log></div><script>var log = document.getElementById('log');"
       "var f = new FontFace('Kit Face', 'url(kit-face.ttf)'), g = new FontFace('Lost Face', 'url(lost-face.ttf)');"
       "f.load().then(function (v) { log.textContent += 'loaded ' + (v === f) + ' ' + f.status + ';' });"
       "g.loaded.then(function () { log.textContent += 'wrong;' }, function (v) { log.textContent += 'failed ' +"
       " (v === g) + ';' })</script></body>");
  DCMT* kit = Fetched("kit-face.ttf");
  DCMT* lost = Fetched("lost-face.ttf");
  ASSERT_TRUE(kit && lost);
  EXPECT_TRUE(kit->format & FormatFontBit);
  EXPECT_EQ(Log(), "");
  Arrive(kit, true);
  EXPECT_EQ(Log(), "loaded true loaded;");
  const STYL_FACE* face = nullptr;
  for (unsigned n = 1; n <= page->styles.LayFaceCount(); ++n)
    if (page->styles.LayFace(n)->document == kit) face = page->styles.LayFace(n);
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->ready);
  // The face reads from a file holding the downloaded bytes.
  TEXT<unsigned char> written;
  ASSERT_TRUE(written.FromFile(face->file.data));
  EXPECT_EQ(written.count, kit->bytes.count);
  // A second arrival changes nothing; a failed one rejects.
  Arrive(kit, true);
  Arrive(lost, false);
  EXPECT_EQ(Log(), "loaded true loaded;failed true;");
  DeleteFileNode(face->file.data);
}

// A sheet's @font-face file is fetched; once it arrives the elements that
// name its family are laid out with it.
TEST_F(FontArrival, ASheetsFontIsFetchedAndUsedOnceItArrives) {
  Load("<style>@font-face { font-family: Kit; src: url(kit.ttf) } body { margin: 0 }"
       " span { font-family: Kit, monospace; font-size: 20px }</style><body><span id=s>Wide words here</span>"
       "<div id=log></div></body>");
  DCMT* kit = Fetched("kit.ttf");
  ASSERT_TRUE(kit);
  Paint();
  const int before = Box("s").right;
  Arrive(kit, true);
  Paint();
  EXPECT_NE(Box("s").right, before) << "the text is measured with the arrived face";
  Run("document.getElementById('log').textContent = getComputedStyle(document.getElementById('s')).fontFamily");
  EXPECT_EQ(Log(), "kit") << "the family named, no longer the fallback's";
  for (unsigned n = 1; n <= page->styles.LayFaceCount(); ++n)
    if (page->styles.LayFace(n)->document == kit) DeleteFileNode(page->styles.LayFace(n)->file.data);
}

}  // namespace
