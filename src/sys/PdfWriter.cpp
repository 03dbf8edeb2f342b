// PDFW: a minimal PDF 1.4 writer (pages, path operators, Flate streams,
// RGB images with soft masks, alpha and difference graphic states).
#include "sys/PdfWriter.h"
#include <zlib.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Builds a PDF in one forward pass: finished objects go straight into the file, while the open
// page's operators and resource names gather in memory. EndPage compresses the gathered content
// into a stream object and writes the page object that refers to it; Close adds the page tree, the
// catalog and the table of offsets that BeginObject recorded. The order of calls is Open, then
// BeginPage, content and EndPage for each page, then Close. A failed allocation or compression
// sets failed, and Close then does not commit the file.
PDFW::PDFW()
    : width(0), height(0), file(nullptr), offsets(nullptr), objects(0), room(0), pages(0), pageOpen(0),
      pageObjects(nullptr), pageRoom(0), imageCount(0), stateCount(0), fontObject(0), pageHasText(0), failed(0) {}

// A writer destroyed while still open is closed first, so its file is finished and put in place,
// but the result of Close is lost.
PDFW::~PDFW() {
  if (file) Close();
  free(offsets);
  free(pageObjects);
}

// Objects 1 (catalog) and 2 (page tree) are written last, at fixed numbers.
int PDFW::Open(const char* path, int w, int h) {
  if (file || !path || w <= 0 || h <= 0) return 0;
  if (!out.OpenReplacing(path)) return 0;
  file = out.file;
  width = w;
  height = h;
  // Numbers 1 and 2 are held back for the catalog and the page tree, so the first NewObject
  // returns 3.
  objects = 2;
  pages = pageOpen = failed = fontObject = pageHasText = 0;
  fputs("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", file);
  return 1;
}

int PDFW::NewObject() {
  // offsets is indexed by object number, so the slot for objects + 1 must exist before that number
  // is given out. New slots hold zero until BeginObject fills them.
  if (objects + 1 >= room) {
    int n = room ? room * 2 : 64;
    long* p = (long*)realloc(offsets, sizeof(long) * n);
    if (!p) {
      failed = 1;
      return 0;
    }
    for (int i = room; i < n; ++i) p[i] = 0;
    offsets = p;
    room = n;
  }
  return ++objects;
}

void PDFW::BeginObject(int number) {
  if (number <= 0 || number >= room) {
    failed = 1;
    return;
  }
  offsets[number] = ftell(file);
  fprintf(file, "%d 0 obj\n", number);
}

int PDFW::Stream(const char* dictionary, const unsigned char* bytes, long size) {
  int number = NewObject();
  if (!number) return 0;
  // compress2 takes the buffer's size in bound and leaves the packed size there, which is the
  // number /Length has to state.
  uLongf bound = compressBound(uLong(size));
  unsigned char* packed = (unsigned char*)malloc(bound ? bound : 1);
  if (!packed || compress2(packed, &bound, bytes, uLong(size), 6) != Z_OK) {
    free(packed);
    failed = 1;
    return 0;
  }
  BeginObject(number);
  fprintf(file, "<<%s /Filter /FlateDecode /Length %lu>>\nstream\n", dictionary, (unsigned long)bound);
  fwrite(packed, 1, bound, file);
  fputs("\nendstream\nendobj\n", file);
  free(packed);
  return number;
}

int PDFW::BeginPage() {
  if (!file || pageOpen) return 0;
  content.Clear();
  resources.Clear();
  content.Append("q\n");
  pageOpen = 1;
  return 1;
}

void PDFW::Operator(const char* format, ...) {
  if (!pageOpen) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would need, so a longer operator is cut at 511
  // bytes instead of being read past the buffer.
  if (n > 0) content.Append(buffer, n < int(sizeof buffer) ? n : int(sizeof buffer) - 1);
}

int PDFW::Image(const unsigned char* rgb, const unsigned char* alpha, int w, int h) {
  if (!pageOpen) return 0;
  char dictionary[160];
  // The mask is written first, because the image's dictionary has to name its object number.
  int mask = 0;
  if (alpha) {
    snprintf(dictionary, sizeof dictionary,
             " /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8", w, h);
    mask = Stream(dictionary, alpha, (long)w * h);
  }
  char smask[32] = "";
  if (mask) snprintf(smask, sizeof smask, " /SMask %d 0 R", mask);
  snprintf(dictionary, sizeof dictionary,
           " /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8%s",
           w, h, smask);
  int number = Stream(dictionary, rgb, (long)w * h * 3);
  if (!number) return 0;
  // Names count on across pages, but the entry joins the open page's resources, so a name works on
  // the page where it was made.
  int name = ++imageCount;
  char entry[48];
  snprintf(entry, sizeof entry, " /I%d %d 0 R", name, number);
  resources.Append("X");  // marks an XObject entry
  resources.Append(entry);
  resources.Append("\n");
  return name;
}

int PDFW::GraphicState(double alpha, int difference) {
  if (!pageOpen) return 0;
  int number = NewObject();
  if (!number) return 0;
  BeginObject(number);
  fprintf(file, "<< /Type /ExtGState /ca %.3f /CA %.3f /BM /%s >>\nendobj\n", alpha, alpha,
          difference ? "Difference" : "Normal");
  int name = ++stateCount;
  char entry[48];
  snprintf(entry, sizeof entry, " /G%d %d 0 R", name, number);
  resources.Append("G");
  resources.Append(entry);
  resources.Append("\n");
  return name;
}

void PDFW::Text(double x, double y, double size, const char* bytes, long count) {
  if (!pageOpen || !bytes || count <= 0) return;
  // The font object is written once per file; pageHasText makes each page with text list it among
  // its own resources.
  if (!fontObject) {
    fontObject = NewObject();
    if (!fontObject) return;
    BeginObject(fontObject);
    fputs("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n", file);
  }
  pageHasText = 1;
  char head[96];
  snprintf(head, sizeof head, "BT /F1 %.2f Tf %.2f %.2f Td (", size, x, y);
  content.Append(head);
  for (long i = 0; i < count; ++i) {
    char c = bytes[i];
    // Parentheses delimit a PDF string and the backslash escapes, so a(b goes out as a\(b.
    if (c == '(' || c == ')' || c == '\\') content.Append("\\", 1);
    content.Append(&c, 1);
  }
  content.Append(") Tj ET\n");
}

int PDFW::EndPage() {
  if (!pageOpen) return 0;
  content.Append("Q\n");
  int stream = Stream("", (const unsigned char*)content.data, content.count);
  // Resources: the XObject and ExtGState entries gathered for this page.
  TEXT<char> images, states;
  for (long i = 0; i < resources.count;) {
    long end = resources.Find('\n', i);
    if (end < 0) break;
    (resources.data[i] == 'X' ? images : states).Append(resources.data + i + 1, end - i - 1);
    i = end + 1;
  }
  int page = NewObject();
  if (!page || !stream) {
    failed = 1;
    pageOpen = 0;
    return 0;
  }
  BeginObject(page);
  char fonts[48] = "";
  if (pageHasText && fontObject) snprintf(fonts, sizeof fonts, " /Font << /F1 %d 0 R >>", fontObject);
  pageHasText = 0;
  fprintf(file, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R /Resources << /XObject <<%s>> /ExtGState <<%s>>%s >> >>\nendobj\n",
          width, height, stream, images.data, states.data, fonts);
  if (pages >= pageRoom) {
    int n = pageRoom ? pageRoom * 2 : 16;
    int* p = (int*)realloc(pageObjects, sizeof(int) * n);
    if (!p) {
      failed = 1;
      pageOpen = 0;
      return 0;
    }
    pageObjects = p;
    pageRoom = n;
  }
  pageObjects[pages++] = page;
  pageOpen = 0;
  content.Free();
  resources.Free();
  return 1;
}

int PDFW::Close() {
  if (!file) return 0;
  if (pageOpen) EndPage();
  if (!pages) {  // a reader needs at least one page
    BeginPage();
    EndPage();
  }
  if (room < 3) NewObject();
  BeginObject(2);
  fputs("<< /Type /Pages /Kids [", file);
  for (int i = 0; i < pages; ++i) fprintf(file, "%d 0 R ", pageObjects[i]);
  fprintf(file, "] /Count %d >>\nendobj\n", pages);
  BeginObject(1);
  fputs("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", file);
  long xref = ftell(file);
  // An entry is exactly 20 bytes, because readers find it by multiplying. A file with one plain
  // page has stream 3 and page 4, so the table covers 0 to 4 and /Size is 5.
  fprintf(file, "xref\n0 %d\n0000000000 65535 f \n", objects + 1);
  for (int i = 1; i <= objects; ++i) fprintf(file, "%010ld 00000 n \n", offsets[i]);
  fprintf(file, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", objects + 1, xref);
  // ferror catches failed writes that were not checked above. Commit is reached only when neither
  // it nor failed reports trouble.
  int ok = !failed && !ferror(file) && out.Commit();
  out.Erase();
  file = nullptr;
  return ok;
}
