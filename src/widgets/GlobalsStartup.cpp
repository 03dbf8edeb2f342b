// Start and end of the global data.
#include <unistd.h>

#include "core/Literals.h"
#include "core/Services.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Widget.h"
#include "widgets/HelpTip.h"
#include "widgets/Openers.h"

// Registration has to come before Configure: with no part registered, ReadSettings and
// SaveSettings both return 0 at once, so the defaults are used and no settings file is written.
void RegisterDrawSettings(GLBL_PART* part) { Global.drawSettings = part; }

namespace {
int (*ConfigurePlugins)() = nullptr;
int (*ConfigureBrowsing)(const char16_t* dataFolder) = nullptr;
void (*TerminateBrowsing)() = nullptr;
}

void RegisterPluginRegistry(int (*configure)()) { ConfigurePlugins = configure; }

void RegisterBrowsingStore(int (*configure)(const char16_t* dataFolder), void (*terminate)()) {
  ConfigureBrowsing = configure;
  TerminateBrowsing = terminate;
}

int GLBL_DATA::Configure(int argc, char** argv) {
  productName.Decode("Velunor");
  unsigned language = ParseArguments(argc, argv);
  systemName = System.systemName;
  systemRelease = System.systemRelease;
  machine = System.machine;

  TEXT<char16_t> home;
  ChooseDataFolder(System.executableFolder, SYST::LayUserFolder(home) ? &home : nullptr);
  GrantDataFolders();

  // A settings file holds the user's own openers without the system's, so the system's are added
  // again after a successful read. The reset needs no such step, since it loads the system's
  // openers itself.
  if (ReadSettings()) {
    ReadUserFiles();
    AddSystemOpeners(openers);
  } else {
    ResetSerializedFields();
  }

  if (atoms.IsValid()) atoms.Erase();
  atoms.Configure(32, 0);

  // The locale's language holds on every start until the user picks one.
  if (!settings.languageChosen && System.language > 0) settings.language = System.language;
  // A language given as an argument wins for this run but is not stored in the settings, so it is
  // not saved at exit. With none given, the setting decides.
  if (!language) language = unsigned(settings.language);
  Literals.SetLanguage(int(language));

  fontEngine.Configure();
  GrantStandardFonts();

  if (drawSettings) drawSettings->Configure(System.executableFolder.data);
  if (ConfigurePlugins) ConfigurePlugins();
  if (ConfigureBrowsing) ConfigureBrowsing(dataFolder.data);
  HelpTip.Prepare();
  MakeOwnedResources();
  // A damaged settings file is told before the first window.
  TellSettingsNotice();
  return 1;
}

int GLBL_DATA::Terminate() {
  // Saving comes first, while the openers and the drawing tools' record that go into the file
  // still stand; both are released further down.
  int written = SaveSettings();
  for (int i = 0; i < 8; ++i) workers[i].Terminate(3000);
  EraseOwnedResources();
  FreeOpeners();
  HelpTip.Erase();
  // The browsing store ends the network engine with it.
  if (TerminateBrowsing) TerminateBrowsing();
  lock.On();
  exchange.Erase();
  lock.Off();
  if (drawSettings) drawSettings->Erase();
  FreePrinters();
  DetachStandardFonts();
  fontEngine.DeleteCache();
  atoms.Erase();
  focusedView = nullptr;
  dialogX = dialogY = NoCoordinate;
  settings.stamp = settings.closingStamp = 0;
  for (uint8_t& f : changeFlags) f = 0;
  return written;
}

