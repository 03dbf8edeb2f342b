// A test application that the desktop associates with *.vtst files, for
// tests driving the real program (include it after ProgramUnderX.h).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

inline void WriteTestOpenerFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A test application for *.vtst files in the user's own folders, listed in
// mimeapps.list's `section`: a script that writes the path it is given into
// `opened`.
inline void InstallTestOpener(PROGRAM_UNDER_X& p, const std::string& opened, const std::string& section) {
  std::string home = p.tmp.file("home/");
  for (const std::string& d : {home, home + ".local", home + ".local/share", home + ".local/share/applications",
                               home + ".local/share/mime", home + ".config"})
    mkdir(d.c_str(), 0755);
  std::string script = p.tmp.file("opener.sh");
  WriteTestOpenerFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part' && mv '" + opened + ".part' '" +
                                  opened + "'\n");
  chmod(script.c_str(), 0755);
  WriteTestOpenerFile(home + ".local/share/mime/globs2", "50:application/x-velunor-test:*.vtst\n");
  WriteTestOpenerFile(home + ".local/share/applications/velunor-test.desktop",
                      "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=" + script + " %f\n");
  WriteTestOpenerFile(home + ".config/mimeapps.list",
                      "[" + section + "]\napplication/x-velunor-test=velunor-test.desktop\n");
}

// What the test application wrote, once it has.
inline std::string OpenedPath(PROGRAM_UNDER_X& p, const std::string& opened) {
  if (!p.WaitFor("the opener's file", [&] { return access(opened.c_str(), F_OK) == 0; })) return "";
  std::ifstream in(opened);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

