/* The calls between a plug-in host program ("ooo1", "ooo2") and a plug-in
   library it runs. The library exports PLUGIN_ENTRY_NAME, which fills the
   calls it answers (any may stay null); the host hands each instance the
   calls by which it asks things of the page that embeds it. */
#ifndef VELUNOR_PLUGIN_INTERFACE_H
#define VELUNOR_PLUGIN_INTERFACE_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLUGIN_ENTRY_NAME "VelunorPluginEntries"

/* A script value: kinds as the channel's values (0 undefined, 1 null,
   2 boolean, 3 integer, 4 number, 5 UTF-8 text, 9 an object handle), and
   in results 6 a list of name numbers (integer: their count; text: that
   many unsigned 16-bit numbers, not ended by a zero). */
typedef struct PLUGIN_VALUE {
  int32_t kind;
  int32_t integer; /* booleans too */
  double number;
  uint64_t handle;
  const char* text; /* a result's text lives until the instance's next call */
} PLUGIN_VALUE;

/* What an instance may ask of its page; token is the one given to create.
   Each answers 1 when the request was sent (and answered when it has a
   result). */
typedef struct PLUGIN_PAGE_CALLS {
  /* Fetches a document for the page (the fetch flags of the page's links). */
  int (*fetch)(void* token, const char* address, const char* target, uint32_t flags);
  /* Opens a page made of the bytes, of a MIME type. */
  int (*generate)(void* token, const unsigned char* data, int32_t length, const char* mime, const char* target);
  /* A script request: 202 the window, 203 the embedding element, 204 drop
     every handle given, 205 to 216 an operation on an object's property by
     the page's name number (205 the numbers of the names given as texts and
     212 the names of an object's own properties answer a list of numbers;
     205, 206 and 216 need no object). */
  int (*script)(void* token, uint32_t code, uint64_t object, uint16_t name, int32_t count, const PLUGIN_VALUE* arguments,
                PLUGIN_VALUE* result);
} PLUGIN_PAGE_CALLS;

typedef struct PLUGIN_CALLS {
  /* An instance for a document: its address and MIME type and the embedding
     element's name/value pairs; null refuses. */
  void* (*create)(const PLUGIN_PAGE_CALLS* page, void* token, const char* address, const char* mime, int32_t count,
                  const char* const* names, const char* const* values);
  void (*destroy)(void* instance);
  /* Where the instance's window goes (window coordinates) and whether it shows. */
  /* Its native window, 0 when it keeps none. */
  uint64_t (*place)(void* instance, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t visible);
  void (*wake)(void* instance, int32_t awake);
  /* A piece of a document's data; last is non-zero for its last piece. */
  void (*write)(void* instance, const char* address, const char* mime, const unsigned char* data, int32_t length,
                int32_t last);
} PLUGIN_CALLS;

typedef int (*PLUGIN_ENTRIES)(PLUGIN_CALLS* calls);

#ifdef __cplusplus
}
#endif
#endif
