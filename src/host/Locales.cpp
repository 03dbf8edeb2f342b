// Locale objects over the C library's per-thread locales: the language tag
// grammar, the C locale name, collation and date formatting. The process's
// global locale is never changed: every C locale is made with newlocale and
// used through the _l functions, so pages on other threads are not touched.
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/ServiceKit.h"

using namespace vozu;

namespace {

constexpr size_t DateBufferSize = 512;

bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int Letters(const char16_t* at) {
  int n = 0;
  while (IsLetter(at[n])) n++;
  return n;
}

void PutString(sxMachine* the, sxSlot* object, const char16_t* name, const char16_t* text, int32_t length) {
  sxSlot* cell = fxPush(the);
  fxCopyString(the, cell, text, length);
  fxNextSlotProperty(the, fxLastProperty(the, object), cell, fxID(the, name), 0);
  fxPop(the);
}

// A string option, the options' value before the parsed tag's; false when
// neither has a string.
bool StringOption(sxMachine* the, sxSlot* options, sxSlot* parsed, const char16_t* name, sxSlot* value) {
  if (!ReadProperty(the, options, name, value) && !ReadProperty(the, parsed, name, value)) return false;
  return IsString(value);
}

// Whether the whole text is n to m units of the class: the C library reads a
// locale name as a path, so only letters or digits may reach it.
template<class TEST> bool Made(const sxSlot* value, int n, int m, TEST test) {
  int32_t length = LengthOf(value);
  if (length < n || length > m) return false;
  for (int32_t i = 0; i < length; i++)
    if (!test(UnitsOf(value)[i])) return false;
  return true;
}

bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }

}  // namespace

void VOZU::EmptyServiceLists() {
  for (auto it = locales.Top(); it; ++it)
    if (it->locale) freelocale(it->locale);
  locales.Erase();
  pickedFiles.Erase();
  // Workers first: their pages end before the records and objects go.
  EndWorkspaces();
  EndChannels();
  FreeRemoteMessages();
  FreeMediaQueries();
  CloseDatabases();
  FreeRequests();
  // Last: the channels' end above sweeps by the roster of proxies.
  ReleaseRosters();
}

sxSlot* VOZU::ParseUnicodeLocale(const char16_t* tag) {
  if (!machine) return nullptr;
  sxMachine* the = machine;
  sxSlot* parsed = fxMakeObject(the);
  STACK_GUARD guard(the);
  guard.Keep(parsed, 0);
  const char16_t* at = tag ? tag : u"";
  auto separator = [](char16_t c, const char16_t* set) {
    for (; *set; set++)
      if (c == *set) return true;
    return c == 0;
  };
  if (Letters(at) != 2 || !separator(at[2], u"-_")) return parsed;
  PutString(the, parsed, u"language", at, 2);
  at += 2;
  if (*at) at++;
  if (Letters(at) == 4 && separator(at[4], u"-")) {
    PutString(the, parsed, u"script", at, 4);
    at += 4;
    if (*at) at++;
  }
  if (Letters(at) == 2 && separator(at[2], u"-.")) {
    PutString(the, parsed, u"region", at, 2);
    at += 2;
    if (*at) at++;
  }
  if (at[0] != u'u' || at[1] != u'-') return parsed;
  at += 2;
  static const struct {
    const char16_t* key;
    const char16_t* name;
  } keys[] = {{u"nu", u"numberingSystem"}, {u"co", u"collation"}, {u"ca", u"calendar"}, {u"hc", u"hourCycle"}};
  for (auto& key : keys) {
    if (at[0] != key.key[0] || at[1] != key.key[1] || at[2] != u'-') continue;
    at += 3;
    int n = 0;
    while (at[n] && at[n] != u'-') n++;
    PutString(the, parsed, key.name, at, n);
    at += n;
    if (*at) at++;
  }
  return parsed;
}

const char* VOZU::SystemLocaleName(sxSlot* options, sxSlot* parsed, TEXT<char>& name) {
  name.Clear();
  if (!machine) return name.data;
  sxSlot language, region;
  bool hasLanguage = StringOption(machine, options, parsed, u"language", &language);
  bool hasRegion = StringOption(machine, options, parsed, u"region", &region);
  if (!hasLanguage && !hasRegion) return name.data;
  // Two or three ASCII letters for the language, two letters or three digits
  // for the region; anything else is the C locale.
  if (!hasLanguage || !Made(&language, 2, 3, IsLetter) ||
      (hasRegion && !Made(&region, 2, 2, IsLetter) && !Made(&region, 3, 3, IsAsciiDigit))) {
    name.Load("C", 1);
    return name.data;
  }
  for (int32_t i = 0; i < LengthOf(&language); i++) name.Append(char(UnitsOf(&language)[i] | 0x20));
  if (hasRegion) {
    name.Append('_');
    for (int32_t i = 0; i < LengthOf(&region); i++) {
      char c = char(UnitsOf(&region)[i]);
      name.Append(c >= 'a' && c <= 'z' ? char(c - 0x20) : c);
    }
  }
  name.Append(".UTF-8", 6);
  return name.data;
}

void VOZU::SweepLocales() {
  // Only a collection takes objects, and every collection moves the epoch.
  if (!machine || localeRoster.epoch == machine->propertyEpoch) return;
  std::vector<sxSlot*> live;
  ListRoster(localeRoster, live);
  std::unordered_set<uint32_t> named;
  for (sxSlot* object : live)
    if (ClassOf(object) == VOZU_CLASS_LOCALE)
      named.insert(uint32_t(reinterpret_cast<uintptr_t>(object->next->value.custom.data)));
  for (auto it = locales.Top(); it;) {
    if (named.count(it->id)) {
      ++it;
      continue;
    }
    if (it->locale) freelocale(it->locale);
    it = locales.RemoveItem(it);
  }
  localeRoster.epoch = machine->propertyEpoch;
}

sxSlot* VOZU::MakeLocale(sxSlot* tag, sxSlot* options) {
  if (!machine) return nullptr;
  // C locales no Locale object names any more go first.
  SweepLocales();
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  sxSlot* given = tag ? guard.Keep(tag) : nullptr;
  sxSlot* keptOptions = InstanceOf(options) ? guard.Keep(options) : nullptr;
  VOZU_LCLE* record = nullptr;
  sxSlot* parsed = nullptr;
  // A C locale per distinct name, shared by every Locale object of the host.
  auto grant = [&](const char16_t* text, bool fromTag) -> VOZU_LCLE* {
    sxSlot* tagParts = ParseUnicodeLocale(text);
    guard.Keep(tagParts, 0);
    // The environment's name never adds parts to the options.
    if (fromTag) parsed = tagParts;
    TEXT<char> name;
    SystemLocaleName(InstanceOf(keptOptions), tagParts, name);
    for (auto it = locales.Top(); it; ++it)
      if (it->name == name && it->locale) return it;
    locale_t locale = newlocale(LC_ALL_MASK, name.count ? name.data : "", nullptr);
    if (!locale) return nullptr;
    VOZU_LCLE fresh;
    fresh.name = name;
    fresh.locale = locale;
    fresh.id = uint32_t(locales.counter + 1);
    VOZU_LCLE* made = locales.AppendItem(&fresh);
    if (!made) freelocale(locale);
    return made;
  };
  auto adopt = [&](sxSlot* object) -> VOZU_LCLE* {
    VOZU_LCLE* found = FindLocale(object);
    if (!found) return nullptr;
    if (sxSlot* shared = object->next->value.custom.chain) keptOptions = guard.Keep(shared, 0);
    return found;
  };
  sxSlot* instance = InstanceOf(given);
  if (IsString(given)) {
    TEXT<char16_t> text(UnitsOf(given), LengthOf(given));
    record = grant(text.data ? text.data : u"", true);
  } else if (ClassOf(instance) == VOZU_CLASS_LOCALE) {
    record = adopt(instance);
  } else if (IsArray(instance)) {
    int32_t length = ArrayLength(the, instance);
    for (int32_t i = 0; i < length && !record; i++) {
      sxSlot* item = ArrayItem(the, instance, i);
      if (IsString(item)) {
        TEXT<char16_t> text(UnitsOf(item), LengthOf(item));
        record = grant(text.data ? text.data : u"", true);
      } else if (ClassOf(InstanceOf(item)) == VOZU_CLASS_LOCALE) {
        record = adopt(InstanceOf(item));
      }
    }
  }
  if (!record) {
    // The environment's locale name, read without changing the process's
    // global locale.
    const char* name = getenv("LC_ALL");
    if (!name || !*name) name = getenv("LC_CTYPE");
    if (!name || !*name) name = getenv("LANG");
    TEXT<char16_t> wide;
    for (const char* c = name ? name : ""; *c; c++) wide.Append(char16_t(uint8_t(*c)));
    record = grant(wide.data ? wide.data : u"", false);
  }
  if (!keptOptions) keptOptions = guard.Keep(fxMakeObject(the), 0);
  sxSlot* target = InstanceOf(keptOptions);
  if (parsed) {
    for (sxSlot* property = parsed->next; property; property = property->next) {
      if ((property->flag & SX_INTERNAL_FLAG) || !property->ID) continue;
      if (fxHasObjectProperty(the, target, property->ID, -1)) continue;
      fxNextSlotProperty(the, fxLastProperty(the, target), property, property->ID, 0);
    }
  }
  // The object names its C locale by id: the list may go before the object.
  void* id = record ? reinterpret_cast<void*>(uintptr_t(record->id)) : nullptr;
  sxSlot* object = fxMakeCustomObject(the, VOZU_CLASS_LOCALE, 0, nullptr, id, target);
  if (!object) return nullptr;
  guard.Keep(object, 0);
  // Unlisted, the object would lose its C locale at the next sweep.
  if (record && !Enroll(localeRoster, object)) object->next->value.custom.data = nullptr;
  return object;
}

VOZU_LCLE* VOZU::FindLocale(sxSlot* object) {
  if (ClassOf(object) != VOZU_CLASS_LOCALE) return nullptr;
  uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(object->next->value.custom.data));
  for (auto it = locales.Top(); it; ++it)
    if (id && it->id == id) return it;
  return nullptr;
}

sxSlot* VOZU::LocaleOptions(sxSlot* object) {
  return ClassOf(object) == VOZU_CLASS_LOCALE ? object->next->value.custom.chain : nullptr;
}

int VOZU::CompareStrings(locale_t locale, const char16_t* a, const char16_t* b) {
  auto widen = [](const char16_t* text, std::wstring& out) {
    long n = text ? VozuLength(text) : 0;
    if (n > VOZU_TEXT_LIMIT) n = 0;
    out.assign(text, text + n);
  };
  std::wstring first, second;
  widen(a, first);
  widen(b, second);
  if (!locale) return wcscmp(first.c_str(), second.c_str());
  return wcscoll_l(first.c_str(), second.c_str(), locale);
}

int VOZU::FormatDate(locale_t locale, sxSlot* options, long seconds, TEXT<char16_t>& text) {
  if (!machine) return text.count > 0;
  sxMachine* the = machine;
  sxSlot* object = InstanceOf(options) ? InstanceOf(options) : options;
  if (object && object->kind != SX_INSTANCE_KIND) object = nullptr;
  STACK_GUARD guard(the);
  if (object) guard.Keep(object, 0);
  bool twelve = false;
  sxSlot clock;
  if (ReadProperty(the, object, u"hour12", &clock)) {
    twelve = clock.kind == SX_BOOLEAN_KIND && clock.value.boolean;
  } else if (ReadProperty(the, object, u"hourCycle", &clock)) {
    twelve = IsString(&clock) && LengthOf(&clock) >= 2 && UnitsOf(&clock)[0] == u'h' && UnitsOf(&clock)[1] == u'1';
  }
  time_t when = time_t(seconds);
  struct tm fields = {};
  if (!localtime_r(&when, &fields)) return text.count > 0;
  TEXT<char> pattern;
  for (sxSlot* property = object ? object->next : nullptr; property; property = property->next) {
    if ((property->flag & (SX_INTERNAL_FLAG | SX_DONT_ENUM_FLAG)) || !property->ID) continue;
    const sxUnit* name = fxName(the, property->ID);
    if (!name) continue;
    sxSlot value = *property;
    if (value.kind == SX_ACCESSOR_KIND) {
      sxSlot* getter = value.value.accessor.getter;
      value = getter ? *fxResolveAccessor(the, object, getter, nullptr) : *fxCell(the, SX_UNDEFINED_CELL);
    }
    TEXT<char16_t> key(name);
    if (key == u"weekday") {
      pattern.Append(IsWord(&value, "long") ? "%A " : "%a ");
    } else if (key == u"year") {
      if (IsWord(&value, "2-digit")) {
        char two[4];
        snprintf(two, sizeof two, "%02d", (fields.tm_year + 1900) % 100);
        pattern.Append(two, 2).Append(' ');
      } else {
        pattern.Append("%Y ");
      }
    } else if (key == u"month") {
      pattern.Append(IsWord(&value, "long") ? "%B " : "%m ");
    } else if (key == u"day") {
      pattern.Append(IsWord(&value, "2-digit") ? "%d " : "%e ");
    } else if (key == u"hour") {
      pattern.Append(twelve ? "%I" : "%H");
    } else if (key == u"minute") {
      pattern.Append(":%M");
    } else if (key == u"second") {
      pattern.Append(":%S");
    }
  }
  if (!pattern.count) {
    sxSlot style;
    if (ReadProperty(the, object, u"dateStyle", &style)) {
      if (IsWord(&style, "full"))
        pattern.Append("%A %d %B %Y");
      else if (IsWord(&style, "long"))
        pattern.Append("%a %d %B %Y");
      else if (IsWord(&style, "medium"))
        pattern.Append("%d %b %Y");
      else
        pattern.Append("%x");
    }
    if (ReadProperty(the, object, u"timeStyle", &style)) {
      if (pattern.count) pattern.Append(' ');
      if (IsWord(&style, "full") || IsWord(&style, "long"))
        pattern.Append("%X");
      else
        pattern.Append(twelve ? "%I:%M" : "%H:%M");
    }
  }
  if (!pattern.count) pattern.Append("%x");
  // Only the fixed pieces above make the pattern: no script text reaches it.
  char buffer[DateBufferSize];
  size_t written = locale ? strftime_l(buffer, sizeof buffer, pattern.data, &fields, locale)
                          : strftime(buffer, sizeof buffer, pattern.data, &fields);
  if (!written) return text.count > 0;
  TEXT<char16_t> decoded;
  if (!UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(buffer), int(written), decoded)) {
    text.Clear();
    return 0;
  }
  text.Take(decoded);
  return text.count > 0;
}
