// Previews: a picture of any file drawn straight into a window by the worker
// of a picture widget in preview mode (service 2). An image is read, scaled
// and centred; a web page, a subject file or text (a hexadecimal dump when
// the bytes are not text) is first rendered into a pixmap by its builder.
#pragma once
#include <string>

#include "core/Geometry.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"

class WNDW;
class RPST;
struct IMAGE_CODECS;

// Format codes the preview builds itself.
enum : unsigned {
  PreviewHtmlFormat = 0x10002001,
  PreviewSubjectFormat = 0x82000011,
};

// Scales: percentages from 5 to 2000 (100 is the picture's own size), or:
enum : int { PreviewStretch = -100, PreviewFit = -200 };

// The colour of a text preview's page.
inline constexpr int PreviewPaper = 0xFCFCF2;
// How much of a file a text preview reads.
inline constexpr long PreviewTextBytes = 4096;
// The text preview's page when the area is empty.
inline constexpr int PreviewDefaultSide = 96;
// Read flags of the preview (raw decoding, reduced where a codec can).
inline constexpr unsigned PreviewReadFlags = 0x4000002;

// Draws the preview of the file into the area of the window; non-zero when
// a picture was drawn. A worker whose state is below 0 (cancelled) stops it
// at the next step with nothing more drawn.
long PreviewFile(const char16_t* path, WNDW& window, AREA area, int scale, int background, SPWN* worker);
// The same with the image readers given (tests put slow or failing ones in).
long PreviewFile(const IMAGE_CODECS& codecs, const char16_t* path, WNDW& window, AREA area, int scale,
                 int background, SPWN* worker);

// A subject file's stored thumbnail; 1 on success.
int PreviewProjectFile(const char16_t* path, PXMP& out, unsigned flags);
// The page at the address rendered into out; out's valid flag, or 0.
int PreviewHtmlFile(const char* address, PXMP& out, AREA area, RPST* repository, SPWN* worker);
// The first 4096 bytes of the file as lines of text on a page the size of
// the area (96 x 96 without one); 1 on success.
int PreviewTextualFile(const char16_t* path, PXMP& out, AREA area, unsigned format, SPWN* worker);
// Why a file could not be read (UTF-8) drawn as lines of text the same way;
// 0 without a reason.
int PreviewReadFailure(const char* reason, PXMP& out, AREA area, SPWN* worker);

// The suffix of a path as the preview finds it: the text after the last dot
// of the last name, a dot that starts a name starting none; "?" ends the
// scan. Empty when there is none.
TEXT<char16_t> PreviewSuffix(const char16_t* path);
// The text a text preview draws for the bytes: the bytes as text when the
// format is textual (or 0) and they read as text, else two upper-case
// hexadecimal digits a byte with a line feed after every 32nd byte.
void PreviewText(const unsigned char* bytes, long n, unsigned format, TEXT<char16_t>& out);

// The routine of service 2: the request's text is the path, its first value
// a "WNDW" object, its second an "AREA", a the scale, b the background
// colour. -90 for a request that lacks any of them.
int ServePreviewFile(SPWN& worker, SPWN::RQST& job);

// Seams that later layers fill by defining these functions; until then a
// preview of their kind answers 0 and the area shows the background colour.
//
// Renders the page at the address (a local path) into out, off screen. A
// preview is a look, not an opening: scripts stay off and only file:
// sub-resources load, nothing from the network. The wait for the page to be
// painted is at most 2.5 s on the monotonic clock, then the page is copied as
// far as it is drawn. Returns out's valid flag, or 0.
int RenderPagePreview(const char* address, PXMP& out, AREA area, RPST* repository, SPWN* worker)
    __attribute__((weak));
// Copies the thumbnail stored in a subject file into out; 1 on success.
int ReadSubjectThumbnail(const char16_t* path, PXMP& out) __attribute__((weak));
