// PLGN_RGST: the registry of the plug-in libraries in "plg/" beside the
// executable. Each library is read once for its name, description and MIME
// types, and the answers are kept in a card (PLGN_CARD) and cached in
// "plg.rgs", so that a library is loaded again only when it changed. Plug-ins
// never run here: a plug-in port starts them in a host process.
//
// "plg.rgs" is UTF-16 text in machine order, one record per library: file
// name LF, stamp (24 hex digits) LF, name LF, description LF, type line
// (each type followed by "|") LF, one unit "0" + XEmbed, FF. A file that does
// not read as such records throughout is ignored and written anew.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"

// What a library answers.
struct PLGN_PROBE {
  TEXT<char16_t> name;
  TEXT<char16_t> description;
  TEXT<char> types;  // the type line
  int xembed;
  PLGN_PROBE() : xembed(0) {}
};

class PLGN_CARD {
public:
  enum : uint32_t { JavaHostFlags = 0xF0000, XembedHostFlags = 0x10000 };
  enum : int { StampDigits = 24 };

  TEXT<char16_t> path;        // after symbolic links were followed
  TEXT<char16_t> fileName;
  TEXT<char16_t> name;
  TEXT<char16_t> description;
  LIST<TEXT<char> > types;
  uint32_t format;
  uint32_t hostFlags;

  PLGN_CARD() : format(0), hostFlags(0) {}
  bool operator==(const PLGN_CARD& o) const { return path == o.path; }

  // Fills the card from the cache file's record of the library, else from the
  // library itself (or from known answers, when given) and appends a record.
  // Non-zero when the card ends with at least one MIME type.
  int Configure(const char16_t* libraryPath, const TEXT<char16_t>& cacheFile, const PLGN_PROBE* known = nullptr);
  void AddTypes(const TEXT<char>& line);
};

class PLGN_RGST {
public:
  LIST<PLGN_CARD> cards;
  LOCK lock;
  TEXT<char16_t> folder;     // the libraries' folder, ending in "/"
  TEXT<char16_t> cacheFile;  // "plg.rgs" in it, or in the data folder when it is read-only

  // Drops every card and registers the libraries of "plg/" beside the
  // executable; non-zero when a card exists afterwards.
  int Configure();
  // The same for a given libraries' folder (the cache goes to dataFolder
  // when the libraries' folder is not writable).
  int Configure(const char16_t* libraryFolder, const char16_t* dataFolder);
  PLGN_CARD* RegisterPlugin(const char16_t* path, const PLGN_PROBE* known = nullptr);
  // Installs a downloaded library: only a file of the user's own that no one
  // else may write, probed first in a short-lived child process, accepted by
  // the user through PluginImportConfirm; copied in through a temporary file
  // that is then renamed. 1 when a new card results.
  int ImportPlugin(const char16_t* path, const char16_t* origin);
  int HavePlugin(const char16_t* fileName);
  PLGN_CARD* FindPlugin(unsigned format, const char* mimeType);
  // Whether a card of the registry names this library file.
  int HoldsLibrary(const TEXT<char16_t>& path);
  void Erase();
};

// The one registry.
extern PLGN_RGST PluginRegistry;
// Has the global data configure the registry at start.
void RegisterPlugins();

// The user's explicit consent to install a downloaded library, naming the
// file and where it came from; null: every import is refused.
extern int (*PluginImportConfirm)(const char16_t* fileName, const char16_t* origin);
// How long the child that probes a library being imported may take.
extern long PluginProbeTimeoutMs;

// The stamp of a library: modification time (8 bytes) and size (4 bytes),
// least significant byte first, as upper-case hexadecimal digits.
void MakePluginStamp(int64_t modified, uint32_t size, TEXT<char16_t>& out);
// Parses a MIME description ("type:suffixes:description;...") into a type line.
void ParseMimeDescription(const char* description, long length, TEXT<char>& line);
// Finds the record of fileName with this stamp in a cache text; 1 when found.
// A text that is not a sequence of well-formed records gives -1.
int FindCacheRecord(const TEXT<char16_t>& cache, const TEXT<char16_t>& fileName, const TEXT<char16_t>& stamp,
                    PLGN_PROBE& out);
// Appends the record of a library to a cache text.
void AppendCacheRecord(TEXT<char16_t>& cache, const TEXT<char16_t>& fileName, const TEXT<char16_t>& stamp,
                       const PLGN_PROBE& probe);
// Loads the library in this process and asks it; 1 when it gave a type.
int ProbePluginLibrary(const char16_t* path, PLGN_PROBE& out);
