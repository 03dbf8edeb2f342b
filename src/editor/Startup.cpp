// Start and end of the global data.
#include <unistd.h>

#include "core/Literals.h"
#include "core/Services.h"
#include "editor/DrawDesk.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/HelpTip.h"

int GLBL_DATA::Configure(int argc, char** argv) {
  drawDesk = &DrawDesk;
  productName.Decode("Velunor");
  unsigned language = ParseArguments(argc, argv);
  systemName = System.systemName;
  systemRelease = System.systemRelease;
  machine = System.machine;

  TEXT<char16_t> home;
  // A null home tells ChooseDataFolder that no user folder was found.
  ChooseDataFolder(System.executableFolder, SYST::LayUserFolder(home) ? &home : nullptr);
  GrantDataFolders();

  // The places are tried in order: data folder, executable's folder, working directory. The first
  // file that exists ends the search, whatever Serialize returns, so an unreadable one leads to
  // the reset fields and not to the next place.
  TEXT<char16_t> candidates[3];
  candidates[0].Load(dataFolder).Append(u"usr.prf");
  candidates[1].Load(System.executableFolder).Append(u"usr.prf");
  candidates[2].Load(u"usr.prf");
  int read = 0;
  for (TEXT<char16_t>& path : candidates) {
    TEXT<char> name;
    if (!EncodePath(path.data, name) || access(name.data, F_OK) != 0) continue;
    read = Serialize(path, 1);
    break;
  }
  if (read)
    ReadUserFiles();
  else
    ResetSerializedFields();

  if (atoms.IsValid()) atoms.Erase();
  atoms.Configure(32, 0);

  // A language from the command line wins over the stored one. The settings must therefore be read
  // or reset before this point.
  if (!language) language = unsigned(settings.language);
  Literals.SetLanguage(int(language));

  fontEngine.Configure();
  GrantStandardFonts();

  DrawDesk.Configure(System.executableFolder.data);
  // The plug-in registry (PLGN_RGST::Configure) and the browsing store
  // (SURF_MNGR::Configure) are configured here once their subsystems exist.
  HelpTip.Prepare();
  MakeOwnedResources();
  return 1;
}

int GLBL_DATA::Terminate() {
  // The settings are written before anything is taken down. Without a data folder nothing is
  // written and the result is 0.
  int written = 0;
  if (dataFolder.IsValid()) {
    TEXT<char16_t> path(dataFolder);
    written = Serialize(path.Append(u"usr.prf"), 2);
  }
  // The workers are ended before the resources, fonts and atoms below are erased.
  for (int i = 0; i < 8; ++i) workers[i].Terminate(3000);
  EraseOwnedResources();
  FreeOpeners();
  HelpTip.Erase();
  // The browsing store with the network engine (SURF_MNGR::Terminate) is
  // ended here once its subsystem exists.
  lock.On();
  // Emptied with the lock held, unlike the members around it.
  exchange.Erase();
  lock.Off();
  DrawDesk.Erase();
  FreePrinters();
  // The standard fonts are detached before the engine's cache is deleted.
  DetachStandardFonts();
  fontEngine.DeleteCache();
  atoms.Erase();
  focusedView = nullptr;
  dialogX = dialogY = int(0x80000000);
  settings.stamp = settings.closingStamp = 0;
  for (uint8_t& f : changeFlags) f = 0;
  return written;
}
