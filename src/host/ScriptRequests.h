// AJAX: one network request of a page's scripts (an XMLHttpRequest, a fetch
// and its Response, a script-built stream, a module, a WebSocket), owned by
// the page's script host, which fetches it through the page and fires its
// handlers. Script values the record keeps (its handlers, the response value
// and a fetch's promise) live in a keeper array held by the request's script
// object, so the collector sees them through that object alone.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Uri.h"

class DCMT;
class VOZU_PAGE;
struct sxSlot;

// Request kinds; an object's sub-kind is its record's kind.
enum : uint16_t {
  VOZU_AJAX_PLAIN = 0,   // XMLHttpRequest, Headers, Request, AbortController
  VOZU_AJAX_FETCH = 1,
  VOZU_AJAX_STREAM = 2,  // Response, ReadableStream
  VOZU_AJAX_MODULE = 3,
  VOZU_AJAX_SOCKET = 4,
};

// Request states; the low byte is readyState.
enum : uint16_t {
  VOZU_AJAX_UNSENT = 0,
  VOZU_AJAX_OPENED = 1,
  VOZU_AJAX_SENT = 0x101,
  VOZU_AJAX_HEADERS = 0x102,
  VOZU_AJAX_LOADING = 0x103,
  VOZU_AJAX_DONE = 0x104,
  VOZU_AJAX_SESSION = 0x201,
  VOZU_AJAX_CLOSED = 0x203,
};

// Handler slots, in this order.
enum : uint32_t {
  VOZU_ON_LOADSTART = 0,
  VOZU_ON_LOADEND = 1,
  VOZU_ON_PROGRESS = 2,
  VOZU_ON_TIMEOUT = 3,
  VOZU_ON_ABORT = 4,
  VOZU_ON_LOAD = 5,
  VOZU_ON_ERROR = 6,
  VOZU_ON_READYSTATECHANGE = 7,
  VOZU_ON_OPEN = 8,
  VOZU_ON_MESSAGE = 9,
  VOZU_ON_CLOSE = 10,
  VOZU_AJAX_HANDLERS = 11,
};

// Response types.
enum : uint16_t {
  VOZU_RESPONSE_TEXT = 0,
  VOZU_RESPONSE_ARRAYBUFFER = 1,
  VOZU_RESPONSE_BLOB = 2,
  VOZU_RESPONSE_DOCUMENT = 3,
  VOZU_RESPONSE_JSON = 4,
  VOZU_RESPONSE_FORM_DATA = 5,
};

// Method bits.
enum : uint32_t { VOZU_METHOD_HEAD = 0x10, VOZU_METHOD_GET = 0x20, VOZU_METHOD_POST = 0x40, VOZU_METHOD_PUT = 0x80 };

// Request modes, credentials modes, cache modes, redirect modes.
enum : uint8_t { VOZU_MODE_NAVIGATE = 0, VOZU_MODE_SAME_ORIGIN = 1, VOZU_MODE_CORS = 2, VOZU_MODE_NO_CORS = 3 };
enum : uint8_t { VOZU_CREDENTIALS_SAME_ORIGIN = 0, VOZU_CREDENTIALS_INCLUDE = 1, VOZU_CREDENTIALS_OMIT = 2 };

// Body format codes a launch tells apart.
enum : uint32_t { VOZU_FORMAT_MULTIPART = 0x82000010, VOZU_FORMAT_URL_ENCODED = 0x8200000f };

// Fetch flags a launch builds.
enum : uint32_t {
  VOZU_FETCH_BASE = 0x400800,           // to the parent, keep the headers
  VOZU_FETCH_BODY = 0x40400800,         // ... and not stored
  VOZU_FETCH_MULTIPART = 0x40400A00,
  VOZU_FETCH_URL_ENCODED = 0x40400C00,
  VOZU_FETCH_PARENT_MASK = 0x61040000,  // taken from the page's document
  VOZU_FETCH_METHOD_MASK = 0xF0,
  VOZU_FETCH_NO_STORE = 0x40000000,
  VOZU_FETCH_SOCKET = 0x40000021,
  VOZU_FETCH_SYNCHRONOUS = 0x08,
  VOZU_FETCH_OMIT_COOKIES = 0x8000,     // another origin without credentials (the engine's NTWK_OMIT_COOKIES)
};

// Slots of the keeper array.
enum : int32_t {
  VOZU_KEEP_RESULT = 0,
  VOZU_KEEP_HANDLERS = 1,  // the eleven handlers follow
  VOZU_KEEP_PROMISE = VOZU_KEEP_HANDLERS + VOZU_AJAX_HANDLERS,
  VOZU_KEEP_SIZE,
};

// HandleTraffic's flags: the last delivery; a WebSocket message's kind when
// the navigator knows it (else the document's format tells).
enum : uint32_t { VOZU_TRAFFIC_LAST = 0x1, VOZU_TRAFFIC_TEXT = 0x2, VOZU_TRAFFIC_BINARY = 0x4 };

// The format bit of plain-text formats.
enum : uint32_t { VOZU_FORMAT_PLAIN_TEXT = 0x1000 };

// WebSocket frame flags of FeedAjaxRequest (0x1000: a text message) and
// close codes.
enum : uint32_t { VOZU_SEND_TEXT = 0x1001, VOZU_SEND_FORM_DATA = 0x1005, VOZU_SEND_BINARY = 0 };
enum : int32_t {
  VOZU_CLOSE_NO_STATUS = 1005,
  VOZU_CLOSE_ABNORMAL = 1006,
  VOZU_CLOSE_UNREADABLE = INT32_MIN,  // close() with a code that is no number
};

struct AJAX {
  // The request's own object, retained while the request is in flight;
  // null once collected while a Response or iterator still names the record.
  sxSlot* object = nullptr;
  uint8_t held = 0;          // the object is retained
  sxSlot* keeper = nullptr;  // the array in the object's data word
  VOZU_PAGE* page = nullptr;
  DCMT* document = nullptr;  // the page owns it; let go once the request ended
  TEXT<char16_t> address, user, password;
  uint32_t method = 0;
  int32_t timeout = 0;
  uint8_t mode = 0, credentials = 0, cache = 0, redirect = 0;
  LIST<BTKV> headers;
  TEXT<char> handshakeKey;
  TEXT<unsigned char> body;
  AJAX* linked = nullptr;
  TEXT<unsigned char> bytes;
  uint16_t kind = 0;
  uint16_t responseType = 0;
  uint32_t format = 0;
  int16_t charset = 0;
  uint16_t state = 0;
  uint8_t synchronous = 0;
  uint8_t referrer = 0;
  uint8_t opaque = 0;
  uint8_t succeeded = 0;
  uint8_t crossOrigin = 0;  // went to another origin: the server's permission decides what scripts see
  uint8_t refused = 0;      // the server gave no permission: nothing of the response is shown
  // The document was let go: its status and headers are kept here.
  uint8_t released = 0;
  int16_t status = 0;
  LIST<BTKV> responseHeaders;
  int32_t serial = 0;
};

// Whether a request header name may not be set by scripts.
bool VozuIsForbiddenHeader(const char16_t* name);
// Whether a response header may not reach scripts (set-cookie, set-cookie2).
bool VozuIsHiddenHeader(const char* name, long length);
