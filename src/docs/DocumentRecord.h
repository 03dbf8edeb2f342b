// DCMT: one fetched resource (a page, frame, style sheet, script, picture,
// font, movie, PDF file, plug-in data or script request reply). A navigator
// makes and fills it; DCMT::Specialize gives it the content handler (FGRT)
// that interprets and shows its bytes. DCMT_DSCR is its stored descriptor.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>

#include "core/FormatCodes.h"
#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Spawner.h"
#include "core/SpoolFile.h"
#include "core/Uri.h"
#include "docs/DocumentDescriptor.h"

class FGRT;
class PAGE;
class PCTR;
class NVGT;
class HTML_ELMT;

// Fetch flags: the flags of the fetch that made the document.
enum : unsigned {
  FetchPreemptive = 0x1,
  FetchCloseConnection = 0x2,
  FetchDeferred = 0x4,
  FetchWait15s = 0x8,
  FetchHead = 0x10,
  FetchFormGet = 0x20,
  FetchPostQuery = 0x40,
  FetchPutQuery = 0x80,
  FetchForceReferrer = 0x100,
  FetchMultipart = 0x200,
  FetchUrlEncoded = 0x400,
  FetchKeepHeaders = 0x800,
  FetchVoidInput = 0x1000,
  FetchDebugStream = 0x2000,
  // With a save-only fetch: the waiting caller takes the bytes; never a download.
  FetchTakenByCaller = 0x4000,
  FetchForDisplay = 0x10000,
  FetchTypedAddress = 0x20000,
  FetchNoHistory = 0x40000,
  FetchAwaitChannel = 0x80000,
  FetchHostConfirmed = 0x100000,
  FetchFreeQuery = 0x200000,
  FetchToParent = 0x400000,
  FetchSaveOnly = 0x800000,
  FetchNotLaidOut = 0x1000000,
  FetchWait10s = 0x2000000,
  FetchEmbedded = 0x4000000,
  FetchNewLayer = 0x8000000,
  FetchNewLayerToo = 0x10000000,
  FetchReplaceStep = 0x20000000,
  FetchNoStore = 0x40000000,
  // Not kept with the record: the fetch returns it held (DCMT::LetGo).
  FetchHeld = 0x80000000,
};

// Presentation flags: the last argument of Configure, then the handlers' marks.
enum : unsigned {
  ShowPage = 0x9,             // PAGE
  ShowBook = 0x19,            // BOOK
  ShowPort = 0xA,             // PORT
  ShowFilm = 0x2000A,         // FILM
  ShowSignalAlways = 0x10,
  ShowFromElement = 0x20,
  ShowBasicSheet = 0x100,
  ShowNeverPurged = 0x200,
  ShowAbout = 0x800,
  ShowOwnSize = 0x20000,      // drawn at the placed size by its handler (SVG, movies)
  ShowInstallPlugins = 0x80000,
  ShowSizeIsCharset = 0x4000000,
};

// State flags.
enum : unsigned {
  StateReceiving = 0x1,
  StateHeadersTaken = 0x2,
  StateShared = 0x4,
  StateChanged = 0x20,
  StateBuilt = 0x40,
  StateKept = 0x80,
  StateFirstByElement = 0x100,
  StateFromRepository = 0x200,
  // The received bytes did not fit the kept bytes (or the spool could not
  // take them): the document ends as a failure.
  StateOverflow = 0x400,
  // Its bytes go to a spool file as they arrive (a download).
  StateSpooled = 0x800,
  StateInactive = 0x80000000,
};

// Document states.
enum : short {
  DocumentConfigured = 0,
  DocumentDeferred = 1,
  DocumentRequested = 2,
  DocumentComplete = 3,
  DocumentEmpty = -1,
  DocumentRedirected = -2,
  DocumentFailed = -3,
};

// Format codes the documents layer tests.
enum : unsigned {
  FormatHtml = 0x10002001,
  FormatXhtml = 0x10002008,
  FormatViewerPage = 0x10002009,
  FormatDefaultScript = 0x10004003,
  FormatDefaultStyle = 0x10008001,
  FormatStillGif = 0x20010005,
  FormatCanvas = 0x2001000B,   // a canvas element's picture, drawn by scripts
  FormatAnimatedGif = 0x20020001,
  FormatJavaApplet = 0x40400002,
  FormatNumberMask = 0xFFF,     // the specific part of a code
  FormatPageBit = 0x2000,       // pages: HTML, XML and other markup
  FormatSheetBit = 0x8000,      // style sheets
  FormatFontBit = 0x100000,     // font files of @font-face rules and FontFace objects
  FormatStillFamily = 0x10000,     // still pictures
  FormatMovingFamily = 0x20000, // animations and movies
  FormatShownText = 0x1000,       // text documents shown as they are
  FormatTextFamily = 0x10000000,
  FormatMovingFamilies = 0xE0000,  // animations, video, audio
};

class DCMT {
public:
  WURI address;
  ADDR base;                     // against which relative addresses resolve
  ADDR referrer;                 // the parent document's address
  ADDR first;                    // the address before the first followed redirection
  LIST<BTKV> headers;
  TEXT<char> mime;               // without parameters
  TEXT<char> failure;            // why its fetch failed, when that is known (UTF-8)
  TEXT<char16_t> title;
  TEXT<unsigned char> bytes;     // received so far, under dataLock
  TEXT<char16_t> storagePath;
  // A download's bytes, kept in a file as they arrive instead of in `bytes`.
  std::unique_ptr<SPOOL> spool;
  ARCH storage;
  LOCK dataLock;
  WAKE done;                     // a waiting fetcher sleeps here; pending = signalled
  unsigned format;
  uint16_t charset;
  int16_t status;
  unsigned fetchFlags;
  unsigned fontFace;
  HASH<TEXT<char16_t> >::NODE* target;
  int width;
  unsigned height;
  time_t received, modified, expires;
  unsigned scriptType, styleType;
  int16_t referrerPolicy;
  int16_t redirections;
  unsigned presentation;
  std::atomic<unsigned> stateFlags;
  int16_t serial;
  int16_t state;
  NVGT* navigator;
  void* request;
  // The engine's number of the transfer stopped last (0: none); the engine
  // may still write to the record until that transfer retired.
  unsigned stoppedRequest = 0;
  DCMT* parent;
  PAGE* page;                    // the requesting page
  HTML_ELMT* element;            // the embedding element
  FGRT* handler;                 // owned
  // Users of the record outside its navigator's lock: the navigator purges
  // no held record.
  std::atomic<int> holds{0};

  DCMT();
  ~DCMT();
  DCMT(const DCMT&) = delete;
  DCMT& operator=(const DCMT&) = delete;

  int Configure(WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                HTML_ELMT* element, const char16_t* targetName, unsigned size, unsigned presentation);
  void ImportDescriptor(DCMT_DSCR& descriptor);
  void ExportDescriptor(DCMT_DSCR& descriptor);
  ADDR ResolveAddress(const TEXT<char16_t>& text, TEXT<char>* domain) const;
  DCMT* LayRootScope() const;
  // The decoded text of a complete document; 0 units (output untouched) otherwise.
  long ReadSource(TEXT<char16_t>& out);
  static int StripComments(TEXT<char16_t>& text);
  int Export(TEXT<char16_t>& path);
  int Replicate(DCMT* source);
  FGRT* Specialize(const unsigned char* data, long length);
  operator PCTR*() const;

  PAGE* LayScope() const { return page; }
  HTML_ELMT* LayHolder() const { return element; }
  void LetGo() { holds.fetch_sub(1, std::memory_order_acq_rel); }
  unsigned IsPicture() const { return format & 0x10000u; }
  int IsInactive() const { return (stateFlags.load(std::memory_order_acquire) & StateInactive) != 0; }
  void SetStateFlags(unsigned bits) { stateFlags.fetch_or(bits, std::memory_order_acq_rel); }
  void ClearStateFlags(unsigned bits) { stateFlags.fetch_and(~bits, std::memory_order_acq_rel); }
  // Appends received bytes under the data lock.
  int AppendBytes(const unsigned char* data, long length);
  // Room for a body of the given length, so that its pieces are appended
  // without moving what came before; the bytes held stay as they are.
  int ReserveBytes(long total);
  // How many bytes of the body arrived: the spool's, else the kept ones.
  int64_t ReceivedSize() const;
  // The completing side: sets signalled and wakes a waiting fetcher.
  void SignalCompletion() { done.Signal(); }
};

// The running 16-bit document serial, one step per Configure (wraps).
int16_t NextDocumentSerial();
// Whether serial a was given after serial b, across the wrap.
inline bool IsNewerSerial(int16_t a, int16_t b) { return int16_t(uint16_t(a) - uint16_t(b)) > 0; }
