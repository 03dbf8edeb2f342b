// Navigator (class 68), which is also the window's history, MimeType (69),
// Plugin (70) and the performance clock (class 71, script name `now`): what
// browser the scripts run in, the page's back/forward trace and the page
// clock. Facts kept above this layer (the settings' user-agent text and
// languages, cookies, online mode, the plug-in registry) come through a
// hook the program registers at start.
#pragma once
#include "Objects.h"
#include "Script.h"
#include "core/Text.h"

enum : int {
  JS_CLASS_MIME_TYPE = 69,
  JS_CLASS_PLUGIN = 70,
};

// Sub-kinds of Navigator objects.
enum : uint16_t { JS_NAVIGATOR_PAGE = 0, JS_NAVIGATOR_AGENT_DATA = 1 };

// The built-in plug-in rows that present the program's own content handlers.
struct JS_PLUGIN_ROW {
  const char16_t* name;
  const char16_t* description;
  int32_t version;
  unsigned format;
};
constexpr int JsPluginTableCount = 2;
extern const JS_PLUGIN_ROW JsExposedPluginTable[JsPluginTableCount];

// Version numbers of the program's own user-agent text.
enum : int { JS_AGENT_MAJOR = 1, JS_AGENT_MINOR = 0, JS_AGENT_PATCH = 6 };
// The bitness getHighEntropyValues reports.
enum : int { JS_AGENT_BITNESS = 8 };

// What the layers above tell the bindings; any member may be null.
struct JS_BROWSER_FACTS {
  // The user-agent text of the settings (empty: the program's own form).
  void (*userAgent)(TEXT<char16_t>& text);
  // Indexes in IsoLanguageCode; 0 when unset.
  int (*interfaceLanguage)();
  int (*preferredLanguage)();
  int (*cookiesEnabled)();
  int (*onLine)();
  // The plug-in registry's cards, in list order.
  int (*pluginCount)();
  bool (*pluginCard)(int index, TEXT<char16_t>& name, TEXT<char16_t>& description, unsigned& format);
};
void RegisterBrowserFacts(const JS_BROWSER_FACTS* facts);

// The user-agent text: the settings' one, else "Velunor/1.0.6 (Linux
// release machine)"; and the brand and version derived from a text.
void JsUserAgent(TEXT<char16_t>& text);
void JsAgentBrand(const TEXT<char16_t>& agent, TEXT<char16_t>& brand, TEXT<char16_t>& version);

// The get hook of the mimeTypes and plugins collections (kind 21 or 22):
// `length`, an item by index (a new object each time) or by its type or
// name, ASCII letters compared without case.
void JsNavigatorCollectionItem(sxMachine* the, int kind, void* root, uint16_t ID, int32_t index);

extern const sxClassRecord _JsNavigatorClass;
extern const sxClassRecord _JsMimeClass;
extern const sxClassRecord _JsPluginClass;
extern const sxClassRecord _JsPerformanceClass;
