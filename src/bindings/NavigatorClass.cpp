/*
 * Answers what scripts ask about the browser: agent text, languages, plug-ins, MIME types, history
 * steps and the page clock. Settings come through one shared facts pointer, null until the program
 * registers it, and each use has a fallback. The Navigator, MimeType and Plugin hooks check the
 * class of `this`, compare the name's ID and leave the result alone for names they do not know.
 * MimeType and Plugin objects carry only a position as their ID, which is looked up again at each
 * read, so they hold no copied texts.
 */
#include "bindings/NavigatorClass.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <string>

#include "bindings/BindingConventions.h"
#include "bindings/Collections.h"
#include "bindings/EventTargets.h"
#include "bindings/LocaleClass.h"
#include "core/FormatCodes.h"
#include "host/ServiceKit.h"
#include "sys/System.h"

namespace {

// Only the pointer is kept, so the registered structure must live as long as scripts can run.
const JS_BROWSER_FACTS* Facts = nullptr;

const char16_t kProductName[] = u"Velunor";
const char16_t kPlatform[] = u"Linux";

// The last valid index of IsoLanguageCode.
enum : int { LAST_LANGUAGE = 159 };

// Covers a missing question only; callers test Facts themselves, since reading a member through a
// null pointer would crash before this is reached.
int Ask(int (*question)(), int otherwise) { return question ? question() : otherwise; }

// The language of the user's locale, as the system reads it.
int SystemLanguage() {
  // The first variable that is set and not empty wins, in the usual order of the locale variables.
  // With LC_ALL empty, LC_MESSAGES unset and LANG holding a name, LANG decides; with none the
  // language stays 0.
  const char* name = getenv("LC_ALL");
  if (!name || !*name) name = getenv("LC_MESSAGES");
  if (!name || !*name) name = getenv("LANG");
  short language = 0, charset = 0;
  if (name && *name) SYST::ParseLocaleName(name, language, charset);
  return language;
}

int InterfaceLanguage() { return Ask(Facts ? Facts->interfaceLanguage : nullptr, SYST::EnglishLanguage); }

void ReturnAscii(sxMachine* the, const char* text) {
  TEXT<char16_t> wide;
  // The cast to uint8_t comes before the widening: where char is signed, the byte 0xE9 would
  // otherwise become 0xFFE9 and not 0x00E9. A null text gives an empty string.
  for (const char* c = text; c && *c; c++) wide.Append(char16_t(uint8_t(*c)));
  JsReturnText(the, wide.data, int32_t(wide.count));
}

void ReturnLanguage(sxMachine* the, int index) {
  // Index 0 means unset, so it and anything outside the table leave the result untouched. The
  // lower bound also keeps a negative index from reading ahead of the table.
  if (index >= 1 && index <= LAST_LANGUAGE && IsoLanguageCode[index]) ReturnAscii(the, IsoLanguageCode[index]);
}

// A new array of the codes of the page language the user asks for, when
// set, and of the interface language, each once.
void ReturnLanguages(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* list = host ? fxMakeArrayObject(the) : nullptr;
  if (!list) return;
  vozu::STACK_GUARD guard(the);  // the list and each code stay reachable while the list grows
  guard.Keep(list, 0);
  const int preferred = Ask(Facts ? Facts->preferredLanguage : nullptr, 0);
  const int both[2] = {preferred, InterfaceLanguage()};
  for (int i = 0; i < 2; i++) {
    const int index = both[i];
    // Preferred 5 with interface 5 gives one entry, because the second is skipped as a duplicate.
    // Preferred 0 with interface 7 also gives one, because 0 is no language.
    if (index < 1 || index > LAST_LANGUAGE || !IsoLanguageCode[index] || (i == 1 && index == both[0])) continue;
    TEXT<char16_t> wide;
    for (const char* c = IsoLanguageCode[index]; *c; c++) wide.Append(char16_t(uint8_t(*c)));
    const sxSlot empty = {};
    // The string is made inside a slot the guard already keeps, so there is no moment when it
    // exists but cannot be reached by the collector.
    sxSlot* code = guard.Keep(&empty);
    fxCopyString(the, code, wide.data, int32_t(wide.count));
    host->AppendArrayItem(list, code);
  }
  JsReturnObject(the, list);
}

void ReturnText(sxMachine* the, const TEXT<char16_t>& text) {
  JsReturnText(the, text.data, int32_t(text.count));
}

void SetText(sxMachine* the, sxSlot* object, uint16_t ID, const TEXT<char16_t>& text) {
  sxSlot cell = {};
  // An empty text takes the machine's shared empty string cell and makes no new string.
  if (text.count)
    fxCopyString(the, &cell, text.data, int32_t(text.count));
  else
    cell = *fxCell(the, SX_EMPTY_STRING_CELL);
  JsSetOwnValue(the, object, ID, &cell);
}

// The processor's brand; empty when the system does not tell.
void Processor(TEXT<char16_t>& model) {
  if (!SYST::FindProcessorModel(model)) model.Clear();
}

// The plug-in list: the built-in rows, then the registry's cards.
int PluginCount() { return JsPluginTableCount + Ask(Facts ? Facts->pluginCount : nullptr, 0); }

bool PluginAt(int position, TEXT<char16_t>& name, TEXT<char16_t>& description, int32_t& version, unsigned& format) {
  if (position < 0) return false;
  if (position < JsPluginTableCount) {
    const JS_PLUGIN_ROW& row = JsExposedPluginTable[position];
    name.Load(row.name);
    description.Load(row.description);
    version = row.version;
    format = row.format;
    return true;
  }
  // A registry card reports no version, so it is set to 0 here and the caller never reads an unset
  // number.
  version = 0;
  int card = position - JsPluginTableCount;
  // The card number is checked against the current count at each call, because an object made
  // earlier keeps its position even if the registry has shrunk since.
  return Facts && Facts->pluginCard && card < PluginCount() - JsPluginTableCount &&
         Facts->pluginCard(card, name, description, format);
}

VOZU_PAGE* PageOf(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  return host ? host->page : nullptr;
}

void JsNavigatorGetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_NAVIGATOR);
  uint16_t ID = JsTarget(the)->ID;
  if (!cell || !ID) return;
  // Four names share one answer, the full agent text; no shorter name or version is cut out for
  // them.
  if (ID == JS_ID("appCodeName") || ID == JS_ID("appName") || ID == JS_ID("appVersion") || ID == JS_ID("userAgent")) {
    TEXT<char16_t> agent;
    JsUserAgent(agent);
    ReturnText(the, agent);
  } else if (ID == JS_ID("platform")) {
    JsReturnConstant(the, kPlatform);
  } else if (ID == JS_ID("vendor")) {
    JsReturnEmptyText(the);
  } else if (ID == JS_ID("language") || ID == JS_ID("browserLanguage")) {
    ReturnLanguage(the, InterfaceLanguage());
  } else if (ID == JS_ID("systemLanguage")) {
    ReturnLanguage(the, SystemLanguage());
  } else if (ID == JS_ID("userLanguage")) {
    int preferred = Ask(Facts ? Facts->preferredLanguage : nullptr, 0);
    // The preferred language is used only when its index lies within the table; 0 or an index
    // outside falls back to the interface language.
    ReturnLanguage(the, preferred >= 1 && preferred <= LAST_LANGUAGE ? preferred : InterfaceLanguage());
  } else if (ID == JS_ID("cpuClass")) {
    TEXT<char16_t> model;
    Processor(model);
    ReturnText(the, model);
  } else if (ID == JS_ID("cookieEnabled")) {
    JsReturnBoolean(the, Ask(Facts ? Facts->cookiesEnabled : nullptr, 1));
  } else if (ID == JS_ID("onLine")) {
    JsReturnBoolean(the, Ask(Facts ? Facts->onLine : nullptr, 1));
  } else if (ID == JS_ID("length")) {
    VOZU_PAGE* page = PageOf(the);
    // Having no page counts as -1, the same as a negative answer from the page, and both leave
    // `length` unset.
    int count = page ? page->LayTraceCount() : -1;
    if (count >= 0) JsReturnInteger(the, count);
  } else if (ID == JS_ID("mimeTypes") || ID == JS_ID("plugins")) {
    uint16_t kind = ID == JS_ID("mimeTypes") ? JS_COLLECT_MIME_TYPES : JS_COLLECT_PLUGINS;
    JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_COLLECTION, kind, JsThis(the)->value.instance.data, nullptr,
                                           nullptr));
  } else if (ID == JS_ID("userAgentData")) {
    // The agent data object is a Navigator object of another sub-kind, so it comes back to this
    // same hook; `brands` and `mobile` test the sub-kind and are not answered on the page's
    // navigator.
    JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_NAVIGATOR, JS_NAVIGATOR_AGENT_DATA, nullptr, nullptr, nullptr));
  } else if (ID == JS_ID("brands") && cell->ID == JS_NAVIGATOR_AGENT_DATA) {
    VOZU* host = VOZU::Of(the);
    sxSlot* list = fxMakeArrayObject(the);
    if (!host || !list) return;
    // List and entry are held while further objects and strings are made, since each of those can
    // start a collection and nothing else refers to them yet. The entry is let go once the list
    // refers to it, the list when it is about to be returned.
    fxHoldLocally(the, list);
    sxSlot* entry = fxMakeObject(the);
    if (entry) {
      fxHoldLocally(the, entry);
      TEXT<char16_t> agent, brand, version;
      JsUserAgent(agent);
      JsAgentBrand(agent, brand, version);
      SetText(the, entry, JS_ID("brand"), brand);
      SetText(the, entry, JS_ID("version"), version);
      sxSlot reference = {};
      fxReference(the, &reference, entry);
      host->AppendArrayItem(list, &reference);
      fxStopHolding(the, entry);
    }
    fxStopHolding(the, list);
    JsReturnObject(the, list);
  } else if (ID == JS_ID("mobile") && cell->ID == JS_NAVIGATOR_AGENT_DATA) {
    JsReturnBoolean(the, false);
  } else if (cell->ID == JS_NAVIGATOR_PAGE && ID == fxID(the, u"languages")) {
    ReturnLanguages(the);
  }
}

void JsNavigatorValues(sxMachine* the) {
  sxSlot* values = fxMakeObject(the);
  if (!values) return;
  fxHoldLocally(the, values);
  TEXT<char16_t> platform(kPlatform), model, agent, brand, version;
  SetText(the, values, JS_ID("platform"), platform);
  Processor(model);
  // An unknown processor leaves `architecture` out altogether, so a script sees undefined and not
  // an empty string.
  if (model.count) SetText(the, values, JS_ID("architecture"), model);
  sxSlot bits = {};
  fxInteger(the, &bits, JS_AGENT_BITNESS);
  JsSetOwnValue(the, values, JS_ID("bitness"), &bits);
  JsUserAgent(agent);
  JsAgentBrand(agent, brand, version);
  SetText(the, values, JS_ID("brand"), brand);
  SetText(the, values, JS_ID("version"), version);
  // The values are ready already, but scripts expect a promise, so one is made and settled at
  // once. The object stays held until after that, because making the promise can start a
  // collection.
  sxSlot* promise = fxNewPendingPromise(the);
  sxSlot value = {};
  fxReference(the, &value, values);
  fxSetPromiseResult(the, promise, &value, 1);
  JsReturnObject(the, promise);
  fxPop(the);
  fxStopHolding(the, values);
}

void JsNavigatorJava(sxMachine* the) { JsReturnBoolean(the, false); }

// History steps count only in entries the user started (keys, pointer,
// form widgets); loading, timers and messages are ignored.
void Step(sxMachine* the, int step) {
  VOZU* host = VOZU::Of(the);
  VOZU_PAGE* page = host ? host->page : nullptr;
  // A negative trace count means there is no trace to step through, the same reading `length`
  // gives it.
  if (!page || !host->userInitiated || page->LayTraceCount() < 0) return;
  page->ReachTrace(step);
}

void JsHistoryBack(sxMachine* the) {
  if (JsThisCell(the, VOZU_CLASS_NAVIGATOR)) Step(the, -1);
}

void JsHistoryGo(sxMachine* the) {
  if (!JsThisCell(the, VOZU_CLASS_NAVIGATOR)) return;
  int32_t step = JsIntegerOf(JsArg(the, 0));
  if (step == JS_NO_INTEGER) return;
  // Step 0 reloads the page and, unlike the other steps, does not ask whether the user started the
  // entry.
  if (step == 0) {
    if (VOZU_PAGE* page = PageOf(the)) page->Reload();
    return;
  }
  Step(the, step);
}

void JsMimeGetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_MIME_TYPE);
  uint16_t ID = JsTarget(the)->ID;
  // The ID of the object is an index in the MIME table and is checked before the row is read.
  if (!cell || !ID || cell->ID >= MimeTypeCount) return;
  const MIME_ROW& row = MimeTypeTable[cell->ID];
  if (ID == JS_ID("type")) {
    ReturnAscii(the, row.type);
  } else if (ID == JS_ID("suffixes")) {
    TEXT<char16_t> suffixes;
    // Every suffix is followed by a semicolon, the last one too: two suffixes `a` and `b` give
    // `a;b;`.
    for (const FORMAT_ROW& suffix : FileSuffixTable)
      if (suffix.code == row.code) suffixes.Append(suffix.suffix, -1).Append(u';');
    ReturnText(the, suffixes);
  } else if (ID == JS_ID("enabledPlugin")) {
    // Searches built-in rows first, then cards, and takes the first plug-in whose format equals
    // the MIME row's code. When none matches, the result is left alone.
    int count = PluginCount();
    for (int position = 0; position < count; position++) {
      TEXT<char16_t> name, description;
      int32_t version;
      unsigned format = 0;
      if (PluginAt(position, name, description, version, format) && format == row.code) {
        JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_PLUGIN, uint16_t(position), nullptr, nullptr, nullptr));
        return;
      }
    }
  }
}

void JsPluginGetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_PLUGIN);
  uint16_t ID = JsTarget(the)->ID;
  TEXT<char16_t> name, description;
  int32_t version;
  unsigned format;
  if (!cell || !ID || !PluginAt(cell->ID, name, description, version, format)) return;
  if (ID == JS_ID("name"))
    ReturnText(the, name);
  else if (ID == JS_ID("description"))
    ReturnText(the, description);
  else if (ID == JS_ID("version"))
    JsReturnInteger(the, version);
}

void JsPerformanceGetClock(sxMachine* the) {
  VOZU_PAGE* page = PageOf(the);
  if (!page) return;
  // The time is counted from the page's own start mark and handed over as a whole number.
  JsReturnInteger(the, int32_t(page->LayClockMark() - page->LayStartMark()));
}

void JsPerformanceToArray(sxMachine* the) {
  if (sxSlot* self = JsThis(the))
    JsReturnObject(the, self);
  else
    JsReturnNull(the);
}

void JsPerformanceToString(sxMachine* the) { JsReturnEmptyText(the); }
void JsPerformanceValueOf(sxMachine* the) { JsReturnInteger(the, 0); }

void JsPerformanceGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  // Any name not released here, and an index read with ID 0, answers with a new performance
  // object, so a chained read lands on this class and its methods again.
  if (target->ID && JsHookLeavesName(the, JsThis(the), target->ID)) return;
  JsReturnObject(the,
                 fxMakeCustomObject(the, VOZU_CLASS_PERFORMANCE, VOZU_PERFORMANCE_SUB_KIND, nullptr, nullptr, nullptr));
}

const sxBuilder* NavigatorMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("getHighEntropyValues"), 1, JsNavigatorValues},
      {JS_ID("javaEnabled"), 0, JsNavigatorJava},
      {JS_ID("back"), 0, JsHistoryBack},
      {JS_ID("go"), 1, JsHistoryGo},
      {0, 0, nullptr},
  };
  return rows;
}

const sxBuilder* PerformanceMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("now"), 0, JsPerformanceGetClock},
      {JS_ID("toArray"), 0, JsPerformanceToArray},
      {JS_ID("toString"), 0, JsPerformanceToString},
      {JS_ID("valueOf"), 0, JsPerformanceValueOf},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

void JsNavigatorCollectionItem(sxMachine* the, int kind, void* root, uint16_t ID, int32_t index) {
  bool mimes = kind == JS_COLLECT_MIME_TYPES;
  int count = mimes ? MimeTypeCount : PluginCount();
  if (ID == SX_ID_LENGTH) {
    JsReturnInteger(the, count);
    return;
  }
  const sxUnit* name = ID >= SX_SYMBOL_ID_COUNT ? fxName(the, ID) : nullptr;
  // An ID below the range of script names has no item. From here on either a name is set or the ID
  // is 0 and the index counts.
  if (ID && !name) return;
  auto same = [](const sxUnit* a, const TEXT<char16_t>& b) {
    long i = 0;
    // Only A to Z are folded, by setting bit 0x20 (`P` 0x50 becomes `p` 0x70); other units must
    // match exactly. The final test needs both texts to end together, so `pdf` does not match
    // `pdfx`.
    for (; a[i] && i < b.count; i++) {
      char16_t x = a[i], y = b.data[i];
      if (x >= 'A' && x <= 'Z') x = char16_t(x | 0x20);
      if (y >= 'A' && y <= 'Z') y = char16_t(y | 0x20);
      if (x != y) return false;
    }
    return !a[i] && i == b.count;
  };
  if (name) {
    // A name overrides the index passed in. Starting from -1 makes an unmatched name fail the
    // range check below; with equal names the first one wins.
    index = -1;
    for (int i = 0; i < count && index < 0; i++) {
      TEXT<char16_t> text, description;
      int32_t version;
      unsigned format;
      if (mimes) {
        for (const char* c = MimeTypeTable[i].type; c && *c; c++) text.Append(char16_t(uint8_t(*c)));
      } else if (!PluginAt(i, text, description, version, format)) {
        continue;
      }
      if (same(name, text)) index = i;
    }
  }
  if (index < 0 || index >= count) return;
  JsReturnObject(the, fxMakeCustomObject(the, mimes ? JS_CLASS_MIME_TYPE : JS_CLASS_PLUGIN, uint16_t(index), root,
                                         nullptr, nullptr));
}

// The rows must number JsPluginTableCount, since the lookup reads each of them without testing for
// a null name. A row's format is what enabledPlugin compares with the MIME codes.
const JS_PLUGIN_ROW JsExposedPluginTable[JsPluginTableCount] = {
    {u"Velunor Document Viewer", u"Portable Document Format pages shown in the page", 5, 0x81000001},
    {u"Velunor Movie Player", u"SWF movies played in the page", 9, 0x20020002},
};

void RegisterBrowserFacts(const JS_BROWSER_FACTS* facts) { Facts = facts; }

void JsUserAgent(TEXT<char16_t>& text) {
  // Cleared first, so that whatever the caller left in the text cannot pass for an answer from the
  // settings.
  text.Clear();
  if (Facts && Facts->userAgent) Facts->userAgent(text);
  if (text.count) return;
  // Zeroed beforehand, so a failing uname leaves empty strings and the text merely lacks release
  // and machine.
  utsname names = {};
  uname(&names);
  auto ascii = [&text](const char* part) {
    for (const char* c = part; *c; c++) text.Append(char16_t(uint8_t(*c)));
  };
  text.Load(kProductName);
  ascii("/");
  ascii(std::to_string(JS_AGENT_MAJOR).c_str());
  ascii(".");
  ascii(std::to_string(JS_AGENT_MINOR).c_str());
  ascii(".");
  ascii(std::to_string(JS_AGENT_PATCH).c_str());
  ascii(" (");
  text.Append(kPlatform, -1);
  ascii(" ");
  ascii(names.release);
  ascii(" ");
  ascii(names.machine);
  ascii(")");
}

// Looks for the first slash behind the last space. For `Foo/2.1` there is no space and the slash
// is at 3, so the brand is the first three units and the version the remaining 7 - 3 - 1 = 3. A
// text without such a slash goes whole into both.
void JsAgentBrand(const TEXT<char16_t>& agent, TEXT<char16_t>& brand, TEXT<char16_t>& version) {
  long space = -1;
  for (long i = 0; i < agent.count; i++)
    if (agent.data[i] == ' ') space = i;
  long slash = -1;
  for (long i = space + 1; i < agent.count && slash < 0; i++)
    if (agent.data[i] == '/') slash = i;
  if (slash < 0) {
    brand.Load(agent);
    version.Load(agent);
    return;
  }
  brand.Load(agent.data, slash);
  version.Load(agent.data + slash + 1, agent.count - slash - 1);
}

const sxClassRecord _JsNavigatorClass = {
    VOZU_CLASS_NAVIGATOR, VozuNameID(u"Navigator"), nullptr, NavigatorMethods(), nullptr, nullptr,
    JsNavigatorGetProperty, nullptr, nullptr, nullptr, JsEmptyConstructor, 0,
};

const sxClassRecord _JsMimeClass = {
    JS_CLASS_MIME_TYPE, VozuNameID(u"MimeType"), nullptr, nullptr, nullptr, nullptr, JsMimeGetProperty, nullptr,
    nullptr, nullptr, JsEmptyConstructor, 0,
};

const sxClassRecord _JsPluginClass = {
    JS_CLASS_PLUGIN, VozuNameID(u"Plugin"), nullptr, nullptr, nullptr, nullptr, JsPluginGetProperty, nullptr,
    nullptr, nullptr, JsEmptyConstructor, 0,
};

const sxClassRecord _JsPerformanceClass = {
    VOZU_CLASS_PERFORMANCE, VozuNameID(u"now"), nullptr, PerformanceMethods(), nullptr, nullptr,
    JsPerformanceGetProperty, nullptr, nullptr, nullptr, JsEmptyConstructor, 0,
};
