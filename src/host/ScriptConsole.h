// The script console: where syntax errors and reports of every page's scripts
// appear, one line each, prefixed with the page's address. A console keeps
// the last 50,000 characters written to it plus the newest line; while no
// console is open every report is dropped at once.
#pragma once
#include <mutex>

#include "core/Text.h"

enum : long { CNSL_KEPT_UNITS = 50000 };

// The text of a console; the console window shows one of these.
class CNSL_TEXT {
public:
  virtual ~CNSL_TEXT() {}
  // Appends a text, first cutting what is there to its last 50,000 units.
  virtual void SetNotice(const char16_t* text, long length);
  void Clear();
  TEXT<char16_t> LayText();

protected:
  std::mutex mutex;
  TEXT<char16_t> text;
};

// The open script console, or null; ShowScriptConsole makes it current.
void ShowScriptConsole(CNSL_TEXT* console);
void CloseScriptConsole(CNSL_TEXT* console);
