// A small PDF writer for print files: pages of one media box, content
// streams of path and image operators, Flate-compressed.
#pragma once
#include <cstdio>
#include "core/Replace.h"
#include "core/Text.h"

class PDFW {
public:
  PDFW();
  ~PDFW();
  // Opens a new file beside path; 0 when it cannot be created. Close puts it
  // in place of path, so a print that fails keeps the old file.
  int Open(const char* path, int width, int height);
  int BeginPage();
  int EndPage();
  // Writes the trailer and puts the file in place; 1 when everything was
  // written, else the old file stays and 0.
  int Close();
  int IsOpen() const { return file != nullptr; }
  int PageOpen() const { return pageOpen; }
  int PageCount() const { return pages; }

  // Content of the open page (y-up points).
  void Operator(const char* format, ...);
  // An image XObject of 8-bit RGB with an optional 8-bit soft mask; its name.
  int Image(const unsigned char* rgb, const unsigned char* alpha, int width, int height);
  // An ExtGState with the fill and stroke alpha and blend mode; its number.
  int GraphicState(double alpha, int difference);
  // Text in the standard sans-serif face (WinAnsi bytes) at x, y (baseline,
  // y-up) and size, so that the file carries the text itself.
  void Text(double x, double y, double size, const char* bytes, long count);

  int width, height;

private:
  RPLC out;
  FILE* file;  // out's stream while open
  long* offsets;   // object offsets, index = object number
  int objects, room;
  int pages, pageOpen;
  int* pageObjects;
  int pageRoom;
  TEXT<char> content;
  TEXT<char> resources;
  int imageCount, stateCount;
  int fontObject;  // the standard face, made with the first text
  int pageHasText;
  int failed;

  int NewObject();
  void BeginObject(int number);
  int Stream(const char* dictionary, const unsigned char* bytes, long size);
};
