/*
 * Builds the console object for scripts and carries their output to the open console text. A
 * console method passes its arguments to Report, which serializes them as JSON and calls
 * WriteConsole; that adds the page address and a line break and appends through SetNotice.
 * OfficeMutex guards the pointer to the open console and is held during the append, so
 * CloseScriptConsole waits for a write in progress. A console must be closed before it is
 * destroyed, and code holding a console's own mutex must not take OfficeMutex.
 */
#include "host/ScriptConsole.h"

#include <atomic>
#include <cstring>

#include "JSONText.h"
#include "Objects.h"
#include "core/Unicode.h"
#include "host/ScriptHost.h"

namespace {

std::mutex OfficeMutex;
CNSL_TEXT* OpenConsole = nullptr;
// A polled flag: a stale value lets one report through to the lookup or drops one.
std::atomic<int> Reporting{0};

// console.log and its kin: each argument a line of the script console.
void ConsoleReport(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  for (int32_t i = 0; i < fxArgCount(the); i++) host->Report(nullptr, fxArg(the, i));
}

const char16_t* const ConsoleMethods[] = {u"log", u"debug", u"info", u"warn", u"error", u"trace", u"dir"};

}  // namespace

void VOZU::InstallConsole() {
  sxMachine* the = machine;
  if (!the) return;
  sxSlot* console = fxMakeObject(the);
  fxHoldLocally(the, console);
  sxSlot* last = fxLastProperty(the, console);
  for (const char16_t* name : ConsoleMethods)
    last = fxNextHostFunctionProperty(the, last, ConsoleReport, 1, fxID(the, name), SX_DONT_ENUM_FLAG);
  SetStaticInstance(fxID(the, u"console"), console);
  fxStopHolding(the, console);
}

void CNSL_TEXT::SetNotice(const char16_t* line, long length) {
  std::lock_guard<std::mutex> hold(mutex);
  if (text.count > CNSL_KEPT_UNITS) {
    // The tail is copied into its own text first, because it lies inside the buffer being
    // replaced.
    TEXT<char16_t> kept(text.data + text.count - CNSL_KEPT_UNITS, CNSL_KEPT_UNITS);
    text = kept;
  }
  if (line && length > 0 && text.count + length <= VOZU_TEXT_LIMIT) text.Append(line, length);
}

void CNSL_TEXT::Clear() {
  std::lock_guard<std::mutex> hold(mutex);
  text.Load(u"", 0);
}

TEXT<char16_t> CNSL_TEXT::LayText() {
  std::lock_guard<std::mutex> hold(mutex);
  // The copy is made under the lock, so the caller can read it without one.
  return text;
}

void ShowScriptConsole(CNSL_TEXT* console) {
  std::lock_guard<std::mutex> hold(OfficeMutex);
  OpenConsole = console;
  Reporting = console != nullptr;
}

void CloseScriptConsole(CNSL_TEXT* console) {
  std::lock_guard<std::mutex> hold(OfficeMutex);
  // Closing a console that is not the current one leaves the open one in place.
  if (OpenConsole == console) OpenConsole = nullptr;
  Reporting = OpenConsole != nullptr;
}

void VOZU::WriteConsole(VOZU_PAGE* page, const char16_t* text, long length) {
  if (!Reporting) return;
  TEXT<char16_t> line;
  const char* address = page ? page->LayAddress() : nullptr;
  if (address && *address) {
    TEXT<char16_t> decoded;
    if (UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(address), int(std::strlen(address)), decoded))
      line.Append(decoded);
  }
  line.Append(u": ");
  // A negative length means the text ends with a zero and is measured here.
  if (text && length < 0) length = fxstrlen(text);
  if (text && length > 0) line.Append(text, length);
  line.Append(u"\n");
  std::lock_guard<std::mutex> hold(OfficeMutex);
  // The test at the top ran without the lock; this one decides and corrects the flag.
  Reporting = OpenConsole != nullptr;
  if (OpenConsole) OpenConsole->SetNotice(line.data, line.count);
}

void VOZU::Report(const char16_t* text, sxSlot* value) {
  if (!Reporting) return;
  if (text) WriteConsole(page, text, -1);
  if (value && machine) {
    sxSlot* result = fxJSONSerialize(machine, value, SX_JSON_DUMP_FLAG);
    if (result->kind == SX_STRING_KIND || result->kind == SX_STRING_X_KIND)
      WriteConsole(page, result->value.string.data, result->value.string.length);
    else
      WriteConsole(page, nullptr, 0);
  }
}
