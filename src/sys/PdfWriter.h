// A small PDF writer for print files: pages of one media box, content
// streams of path and image operators, Flate-compressed.
#pragma once
#include <cstdio>
#include "core/Text.h"

class PDFW {
public:
  PDFW();
  ~PDFW();
  // Opens the file; 0 when it cannot be created.
  int Open(const char* path, int width, int height);
  int BeginPage();
  int EndPage();
  // Writes the trailer and closes the file; 1 when everything was written.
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

  int width, height;

private:
  FILE* file;
  long* offsets;   // object offsets, index = object number
  int objects, room;
  int pages, pageOpen;
  int* pageObjects;
  int pageRoom;
  TEXT<char> content;
  TEXT<char> resources;
  int imageCount, stateCount;
  int failed;

  int NewObject();
  void BeginObject(int number);
  int Stream(const char* dictionary, const unsigned char* bytes, long size);
};
