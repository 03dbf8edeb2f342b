// Velunor: program start.
#include <cstring>

#include "bindings/PageScriptHost.h"
#include "browser/MainView.h"
#include "agg_svg_builder.h"
#include "agg_svg_text.h"
#include "core/Memory.h"
#include "dialogs/DialogIds.h"
#include "dialogs/ElementBubble.h"
#include "dialogs/Preferences.h"
#include "docs/FilmHandler.h"
#include "docs/PageComposer.h"
#include "docs/PluginRegistry.h"
#include "editor/DrawDesk.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "host/ScriptHost.h"
#include "net/FtpUploader.h"
#include "net/Navigator.h"
#include "search/EngineLearning.h"
#include "search/Search.h"
#include "sys/SmokeRun.h"
#include "svg/SvgEntryPoints.h"
#include "style/ComputedStyle.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "workspace/EditorDrawSite.h"
#include "workspace/ImportView.h"
#include "workspace/PageLayer.h"

namespace {
// What the element bubble tells of an animation: its player's frame count
// and delay.
FILM* FilmOf(FGRT* handler) { return handler ? static_cast<FILM*>(*handler) : nullptr; }
const ANIMATION_FACTS FilmFacts = {
    [](FGRT* handler) { FILM* film = FilmOf(handler); return film ? film->LayFrameCount() : 0; },
    [](FGRT* handler) { FILM* film = FilmOf(handler); return film ? film->LayFrameDelay() : 0; },
};

// "-b" on the command line opens the browsing window beside the file manager.
bool WantsBrowser(int argc, char** argv) {
  for (int i = 1; i < argc && argv; ++i)
    if (argv[i] && !strcmp(argv[i], "-b")) return true;
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemory();
  // Without a display the program runs on a virtual one for a few seconds
  // and saves a picture of its first window.
  StartSmokeRun();
  // A window system that does not come up ends the start here, with the
  // reason on stderr.
  if (!System.Configure(argc > 0 ? argv[0] : nullptr, 0)) {
    StopSmokeRun();
    return 1;
  }
  RegisterDrawDesk();
  // Drawing layers record and replay the drawing tools' strokes.
  RegisterDrawSite(MakeEditorDrawSite);
  // A file chosen in the resource picker opens the import view.
  RegisterImportView();
  // Panels show pages and PDF documents in page layers.
  RegisterPageLayers();
  // SVG pictures in the file manager, its previews and the widgets.
  RegisterSvgImages();
  RegisterPlugins();
  // The browsing store (history, bookmarks, cookies) lives with the global data.
  RegisterBrowsingStartup();
  // Pages fetch, follow links and keep their back/forward trace through the navigator.
  RegisterNavigatorForPages();
  // Pages run their scripts with the bindings' classes.
  RegisterPageScripts();
  // A damaged settings file, or settings not saved, are told in a notice.
  RegisterSettingsNotices();
  // A certificate file that cannot be read is told, a replacement asked for.
  RegisterCertificatePrompts();
  if (!Global.Configure(argc, argv)) {
    StopSmokeRun();
    return 2;
  }
  // Pages lay out and paint with the program's fonts (the shipped ones);
  // SVG and canvas text find their font files through the same engine.
  RegisterPageComposer(&Global.fontEngine);
  PageSettings.program = &Global.settings;  // pages read the user's settings as they stand
  STYL::program = &Global.settings;         // links underlined as the user chose
  agg::svg::set_font_engine(&Global.fontEngine);
  agg::svg::set_font_finder(nullptr);
  // The network engine starts with the saved settings: identity, proxies.
  PublishNetworkSettings(PreferencesNetwork(), true);
  // The browsing store keeps and the engine sends cookies as the user chose.
  PublishCookieSettings(PreferencesNetwork(), PreferencesStore());
  // Web storage and script databases live in the data folder.
  VOZU::SetWebStorageFolder(Global.dataFolder.data);
  // The file manager (form 35): returns when the user closes it.
  RegisterFormContent(FormFileManager, MakeFileManager);
  RegisterFtpUploader();
  RegisterBrowsingDialogs();
  RegisterAnimationFacts(&FilmFacts);
  RegisterWebSearch();
  // An engine added in the preferences learns its query from its own page.
  RegisterEngineLearning(CRWL_LEARNER::Update);
  RegisterBrowserSubjects();
  MAIN_VIEW* browser = nullptr;
  if (WantsBrowser(argc, argv)) {
    browser = new MAIN_VIEW;
    if (!browser->Open(Global.productName.data, AREA(), nullptr, 0, nullptr, 0, nullptr, nullptr)) {
      delete browser;
      browser = nullptr;
    }
  }
  RunForm(FormFileManager, Global.productName.data, VRNT(), nullptr, 0, nullptr, 0, nullptr,
          unsigned(PsManager) | FfLastRectangle);
  // The file manager ends the program: a browsing window still open closes
  // with it (its subject and rectangle kept as a closing window keeps them).
  if (browser) {
    if (browser->configured) {
      if (browser->IsRealized()) browser->CloseSession();
      browser->Erase();
    }
    delete browser;
  }
  Global.Terminate();
  System.Terminate();
  StopSmokeRun();
  return 0;
}
