// SYST: the process-wide system object. It records the start-up facts of the
// process and the machine (SYST::Configure) and holds the stateless system
// services as static operations: files and folders, processes and openers,
// fonts, printers, certificates and the network interface. The window half
// is its base SYST_GRPH. The one instance is `System`.
#pragma once
#include <pthread.h>
#include <ctime>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "sys/SystemGraphics.h"

class COPY_CONTEXT;
class WNDW_LSTN;
class DRCT;
struct WTKV;
struct OPNR;
struct NWIF;

// Suffix of the shared libraries the program loads from its "lib/" folder.
constexpr char LibrarySuffix[] = "so";

// The two-letter language codes; entries 0 and 160 are null.
extern const char* const IsoLanguageCode[161];

// Slot rack of the listener table: slot n is bit n % 32 of word n / 32.
struct RACK {
  unsigned* words;
  int count;  // number of 32-bit words

  RACK() : words(nullptr), count(0) {}
  ~RACK() { Free(); }
  RACK(const RACK&) = delete;
  RACK& operator=(const RACK&) = delete;

  int Configure(int wordCount);  // all slots clear; 1 when the words exist
  void Free();
  int TakeFreeSlot();            // the lowest free slot, now taken; -1 when none
  void FreeSlot(int slot);
  void MarkSlot(int slot);
  int IsTaken(int slot) const;
};

// One listener of the device and folder watchers.
struct LSTN {
  WNDW_LSTN* view;
  int key;
  TEXT<char16_t> folder;
  int slot;
  int armed;

  LSTN() : view(nullptr), key(0), slot(0), armed(0) {}
};

class SYST : public SYST_GRPH {
public:
  // ---- start-up facts (written once by Configure, read from any thread)
  const char16_t* systemName;        // the kernel's name as uname gives it ("Linux")
  TEXT<char16_t> systemRelease;
  TEXT<char16_t> machine;
  short language;                    // index in IsoLanguageCode; 0 none; -1 no locale
  short charset;                     // charset id of the locale; 3 (UTF-8) by default
  unsigned short decimalSeparator;
  TEXT<char16_t> executableFolder;   // ends in '/'
  void* programHandle;
  pthread_t mainThread;
  long startTime;                    // seconds since 1970

  // ---- listener table of the device and folder watchers
  LIST<LSTN> listeners;
  unsigned deviceJob;
  unsigned folderJob;
  RACK rack;
  LOCK lock;

  // Configure flag: leave the window system unconfigured.
  enum : unsigned { NoWindowSystem = 0x20000000 };

  SYST();
  ~SYST();
  SYST(const SYST&) = delete;
  SYST& operator=(const SYST&) = delete;

  // ---- start-up and shutdown
  // 0 when the window system was asked for and no backend started (the
  // reason is on stderr).
  int Configure(const char* programPath, unsigned flags);
  void Terminate();
  static void InstallSignalHandlers();
  static int SetSignalHandler(int signal, void (*handler)(int));
  static void CatchAndContinue(int);
  static void CatchAndStop(int);

  // Locale facts as Configure reads them from a locale name (null: none).
  static void ParseLocaleName(const char* name, short& language, short& charset);
  // The locale name the environment gives a category (LC_ALL, the category's
  // own variable, then LANG); null when none is set.
  static const char* LayLocaleName(int category);
  // Adopts the user's locale and records language, charset and decimal separator.
  void AdoptLocale();
  enum : short { EnglishLanguage = 31 };
  // The "LD_LIBRARY_PATH" value for an old value (null: unset) and the folder.
  static void MakeLibraryPath(const char* old, const char16_t* folder, TEXT<char>& out);

  // Private folder of this user for the program's fixed-name temporary files
  // and sockets: created with mode 0700 under $XDG_RUNTIME_DIR, else under the
  // temporary folder; refused when it is not this user's or is a link. Ends in '/'.
  static int LayPrivateFolder(TEXT<char16_t>& folder);
  // path := private folder + name; 1 when the folder is usable.
  static int LayPrivatePath(const char* name, TEXT<char16_t>& path);

  // Opens "lib/" + name + "." + LibrarySuffix beside the executable by its
  // full path (lazy binding); null when it cannot be loaded.
  static void* OpenProgramLibrary(const char* name);

  // ---- well-known folders (each ends in '/')
  static int LayTemporaryFolder(TEXT<char16_t>& folder);
  static int LayUserFolder(TEXT<char16_t>& folder);
  static int LayUserDesktopFolder(TEXT<char16_t>& folder);
  static int LayUserDownloadFolder(TEXT<char16_t>& folder);
  static int LayTrashFolder(TEXT<char16_t>& folder);
  static int LayApplicationsFolder(TEXT<char16_t>& folder);
  static int LayStartMenuFolder(TEXT<char16_t>& folder);

  // ---- links, renaming, copying, deleting
  static int ReadFileLink(const char16_t* link, TEXT<char16_t>& target);
  static int WriteFileLink(const char16_t* target, const char16_t* link);
  static int RenameFile(const char16_t* from, const char16_t* to);
  // Copies hold a file under its final name only once it is whole; the
  // context, when given, sees the progress and decides after failures.
  static int CopyFile(const char16_t* from, const char16_t* to, COPY_CONTEXT* context = nullptr);
  static int CopyFolder(const char16_t* from, const char16_t* to, SPWN& worker, COPY_CONTEXT* context = nullptr);
  static int DeleteFolder(const char16_t* folder);

  // ---- raw streams (the descriptor is the stream)
  static int OpenStream(const char16_t* path, unsigned mode);
  static long SeekStream(int stream, long offset, unsigned origin);
  static long ReadStream(int stream, void* buffer, long size);
  static long WriteStream(int stream, const void* buffer, long size);
  static int CloseStream(int stream, int force);

  // ---- facts and tests
  static int GetExecutableFileName(TEXT<char16_t>& path);
  static int FindProcessorModel(TEXT<char16_t>& model);
  static int GetSharedSegmentLimit();
  static int SetSharedSegmentLimit(int limit);
  static int IsBinaryCommand(const char16_t* path);
  static int LayFileSystemEntries(LIST<WTKV>& entries);

  // ---- processes, default applications and openers
  static int LaunchProcess(const char16_t* program, const char16_t** arguments,
                           const char16_t* folder);
  static int TerminateProcess(int process, int grace);
  static int OpenStandardTarget(const char16_t* target);
  static int OpenTerminal(const char16_t* folder);
  static int LoadStandardOpeners(LIST<OPNR>& openers);
  static int LoadPublicApplications(LIST<WTKV>& applications);
  static int IsExecutableWrapper(const char16_t* path);
  static int ReadExecutableWrapper(const char16_t* path, TEXT<char16_t>& name,
                                   TEXT<char16_t>& executable);
  // The command of a .desktop application: its program's path, then the
  // Exec line's other words as written (field codes left in).
  static int ReadExecutableCommand(const char16_t* path, LIST<TEXT<char16_t> >& words);
  static int DetectStandardOpener(const char16_t* suffix, TEXT<char16_t>& program);
  static int DetectStandardMailer(TEXT<char16_t>& program);
  static int DetectMimeSuffix(const char16_t* mime, TEXT<char16_t>& suffix);
  // Runs a program (an argument vector, no shell; looked up in "PATH") and
  // reads at most limit bytes of its standard output; its exit status, -1
  // when it could not be run.
  static int ReadProcessOutput(const char* const* argv, TEXT<char>& out, long limit);

  // ---- fonts
  static TEXT<char16_t>& LayFontLocation(TEXT<char16_t>& folders);
  static int FindFont(const char16_t* family, unsigned, unsigned style, int,
                      TEXT<char16_t>& path);
  static int MakeFontList(LIST<TEXT<char16_t> >& families);

  // ---- printers
  static int MakePrinterList(LIST<TEXT<char16_t> >& printers);

  // ---- certificates and network interface
  static int GetCertificateLocation(TEXT<char16_t>& folder);
  static int LoadCertificates(LIST<POOL<unsigned char> >& certificates);
  // Every block of "cert.pem" of an OpenSSL folder (ending in '/'), then
  // the first block of each "*.pem" file of its "certs/".
  static int LoadCertificatesFrom(const TEXT<char16_t>& folder, LIST<POOL<unsigned char> >& certificates);
  // Appends the first PEM block of each "*.pem" file of a folder.
  static int LoadCertificateFolder(const char16_t* folder, LIST<POOL<unsigned char> >& certificates);
  static int ImportCertificate(TEXT<char16_t>& path, WNDW_LSTN* owner);
  // Unbinds the PEM reader's library (at shutdown); the next certificate
  // read binds it again from the program's folder.
  static void ReleaseCertificateLibrary();
  static int FindNetworkInterface(NWIF& record);
  static int OpenNetworkConnection();
  static int CloseNetworkConnection();
};

extern SYST System;
