/*
 * Writes the header of an outgoing HTTP request and then lets the body through. Two stream classes
 * share the work: the request writer makes the request line and request headers, and the MIME
 * writer, which can sit on top of it, makes the entity headers. The first write to each builds its
 * text once in memory; a fresh request writer takes over the entity headers, so both parts go out
 * as one block with one size check. A block that would block stays in place and is sent again by
 * the next call. Once it is through, the writer turns transparent and passes body bytes to its
 * target.
 */
#include "HTTPReq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTAnchor.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUser.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

namespace {
// The stream base must stay the first member, since the stream functions cast an HTStream pointer
// straight to this struct. It comes from calloc with no constructor run, so the strings are held
// by pointer and start out null.
struct HTTPWRITER {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  int version;
  int endHeader;
  int transparent;
  std::string* block;    // the header block being sent, built once
  // Owned by this writer from the moment the MIME writer sets it: freed when it joins the block,
  // or on close if that never happened.
  std::string* entity;   // entity headers handed over to go out in the block
  int refused;           // the block was past its limit
};

// Laid out like the request writer, with the base first for the same cast. The target can change
// during its life: the chunked coder takes its place once the headers are out.
struct MIMEWRITER {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  int endHeader;
  int transparent;
  int chunked;  // the body goes out chunked: its length is unknown
  std::string* block;
  int refused;
};

const char* const CRLF = "\r\n";

// A list header: the name before the first element, "," between, CRLF after
// when anything was written.
struct LIST {
  // A reference to the caller's text, so elements land directly in the block being built.
  std::string& out;
  const char* name;
  bool any = false;
  // The default of -1 means no quality. A quality of 1 is left out too, being what HTTP assumes;
  // 0.5 gives ";q=0.5". Only one decimal is kept.
  void Add(const char* element, double quality = -1) {
    out += any ? "," : name;
    any = true;
    out += element;
    if (quality >= 0 && quality < 1) {
      char q[10];
      snprintf(q, sizeof q, ";q=%1.1f", quality);
      out += q;
    }
  }
  // Nothing added means nothing written, not even the header name, so callers need not test for
  // empty lists first.
  void End() {
    if (any) out += CRLF;
  }
};

// May be called more than once on one LIST: the global and the request's own entries then run on
// in a single header, since the LIST remembers whether a name is still due.
void AddAccept(LIST& list, HTList* nodes) {
  HTList* cur = nodes;
  while (HTAcceptNode* node = static_cast<HTAcceptNode*>(HTList_nextObject(cur)))
    list.Add(HTAtom_name(node->atom), node->quality);
}

void AddCodings(LIST& list, HTList* codings, bool te) {
  HTList* cur = codings;
  while (HTCoding* coding = static_cast<HTCoding*>(HTList_nextObject(cur))) {
    const char* name = HTCoding_name(coding);
    // TE does not list chunked, which every HTTP/1.1 receiver must accept. Its entry becomes
    // "trailers" instead and keeps its quality.
    if (te && !strcasecomp(name, "chunked")) name = "trailers";
    list.Add(name, HTCoding_quality(coding));
  }
}

// A pair with a value gives name=value, as in "max-age=60"; one with a null or empty value gives
// the name alone, as in "no-cache".
void AddAssoc(std::string& out, const char* name, HTAssocList* entries) {
  LIST list{out, name};
  HTAssocList* cur = entries;
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
    std::string element = HTAssoc_name(pair);
    if (HTAssoc_value(pair) && *HTAssoc_value(pair)) element += std::string("=") + HTAssoc_value(pair);
    list.Add(element.c_str());
  }
  list.End();
}

void AddDate(std::string& out, const char* name, int64_t seconds) {
  out += name;
  out += HTDateTimeStr(seconds);
  out += CRLF;
}

bool IsWeakEtag(const char* etag) { return etag[0] == 'W' && etag[1] == '/'; }

// The stored tag as sent: its text quoted, with "W/" before a weak one.
void AddEtag(std::string& out, const char* name, const char* etag) {
  out += name;
  // The weak mark has to stay outside the quotes: a stored W/abc goes out as W/"abc", a stored abc
  // as "abc".
  if (IsWeakEtag(etag)) {
    out += "W/";
    etag += 2;
  }
  out += "\"";
  out += etag;
  out += "\"";
  out += CRLF;
}

// Appends one header for each mask bit that is set and has something to say. The blank line that
// ends the header is left to the caller, so more headers can follow.
void RequestHeaders(std::string& out, HTRequest* request) {
  uint32_t mask = HTRequest_rqHd(request);
  if (mask & HT_C_ACCEPT_TYPE) {
    HTAtom* format = HTRequest_inputFormat(request);
    // Atoms are compared by pointer. When the wanted format is the "present" one, the Accept list
    // is made from the inputs of the conversions that lead to it, the global ones first; entries
    // with a quality above 1 are kept out.
    if (format == HTAtoms[HT_ATOM_PRESENT]) {
      LIST list{out, "Accept: "};
      for (HTList* conversions : {HTFormat_conversion(), HTRequest_conversion(request)}) {
        HTList* cur = conversions;
        while (HTPresentation* p = static_cast<HTPresentation*>(HTList_nextObject(cur)))
          if (p->output == HTAtoms[HT_ATOM_PRESENT] && p->quality <= 1) list.Add(HTAtom_name(p->input), p->quality);
      }
      list.End();
    } else if (format && !HTMIMEMatch(HTAtoms[HT_ATOM_WWW_ANY], format)) {
      out += "Accept: ";
      out += HTAtom_name(format);
      out += CRLF;
    }
  }
  if (mask & HT_C_ACCEPT_CHAR) {
    LIST list{out, "Accept-Charset: "};
    AddAccept(list, HTFormat_charset());
    AddAccept(list, HTRequest_charset(request));
    list.End();
  }
  if (mask & HT_C_ACCEPT_ENC) {
    LIST list{out, "Accept-Encoding: "};
    AddCodings(list, HTFormat_contentCoding(), false);
    AddCodings(list, HTRequest_encoding(request), false);
    list.End();
  }
  if (mask & HT_C_ACCEPT_TE) {
    LIST list{out, "TE: "};
    AddCodings(list, HTFormat_transferCoding(), true);
    AddCodings(list, HTRequest_transfer(request), true);
    list.End();
  }
  if (mask & HT_C_ACCEPT_LAN) {
    LIST list{out, "Accept-Language: "};
    // The quality is put into the element by hand because Add keeps one decimal and would turn
    // 0.99 into 1.0.
    if (const char* language = HTLib_language()) list.Add((std::string(language) + ";q=0.99").c_str());
    AddAccept(list, HTFormat_language());
    AddAccept(list, HTRequest_language(request));
    list.End();
  }
  if (mask & HT_C_CREDENTIALS) {
    // Each pair is a whole header of its own here, not an element of a list.
    HTAssocList* cur = HTRequest_credentials(request);
    while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
      out += HTAssoc_name(pair);
      out += ": ";
      out += HTAssoc_value(pair) ? HTAssoc_value(pair) : "";
      out += CRLF;
    }
  }
  if (mask & HT_C_EXPECT) AddAssoc(out, "Expect: ", HTRequest_expect(request));
  if (mask & HT_C_FROM) {
    const char* email = HTUserProfile_email(HTRequest_userProfile(request));
    if (email && *email) {
      out += "From: ";
      out += email;
      out += CRLF;
    }
  }
  if (mask & HT_C_HOST) {
    char* host = HTParse(HTRequest_nominalAddress(request), "", PARSE_HOST);
    if (host && *host) {
      out += "Host: ";
      out += host;
      out += CRLF;
    }
    free(host);
  }
  const char* etag = HTRequest_etag(request);
  // Cleared to null so that the tests below need only check the pointer.
  if (etag && !*etag) etag = nullptr;  // an entry without a tag
  // Only a date above zero counts as known. The chain below writes at most one header: with a weak
  // tag and a known date, If-Range carries the date, and If-Match is then not looked at even if
  // its bit is set.
  int64_t modified = HTRequest_lastModified(request);
  // A range is validated by a strong tag, else by the date.
  if ((mask & HT_C_IF_RANGE) && etag && !IsWeakEtag(etag))
    AddEtag(out, "If-Range: ", etag);
  else if ((mask & HT_C_IF_RANGE) && modified > 0)
    AddDate(out, "If-Range: ", modified);
  else if (mask & HT_C_IF_MATCH_ANY)
    out += std::string("If-Match: *") + CRLF;
  else if ((mask & HT_C_IF_MATCH) && etag)
    AddEtag(out, "If-Match: ", etag);
  else if ((mask & HT_C_IF_UNMOD_SINCE) && modified > 0)
    AddDate(out, "If-Unmodified-Since: ", modified);
  // A chain separate from the one above, so If-None-Match can go out beside its result, and
  // If-Modified-Since beside both.
  if (mask & HT_C_IF_NONE_MATCH_ANY)
    out += std::string("If-None-Match: *") + CRLF;
  else if ((mask & HT_C_IF_NONE_MATCH) && etag)
    AddEtag(out, "If-None-Match: ", etag);
  if ((mask & HT_C_IMS) && modified > 0) AddDate(out, "If-Modified-Since: ", modified);
  // Zero is a real value and is sent; a negative count leaves the header out.
  if ((mask & HT_C_MAX_FORWARDS) && HTRequest_maxForwards(request) >= 0)
    out += "Max-Forwards: " + std::to_string(HTRequest_maxForwards(request)) + CRLF;
  if (mask & HT_C_RANGE) {
    // Every pair makes its own Range line: the name "bytes" with the value "0-499" gives "Range:
    // bytes=0-499".
    HTAssocList* cur = HTRequest_range(request);
    while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
      out += std::string("Range: ") + HTAssoc_name(pair) + "=" + (HTAssoc_value(pair) ? HTAssoc_value(pair) : "") + CRLF;
  }
  if ((mask & HT_C_REFERER) && HTRequest_referrer(request))
    out += std::string("Referer: ") + HTRequest_referrer(request) + CRLF;
  if (mask & HT_C_USER_AGENT) out += std::string("User-Agent: ") + HTLib_appName() + CRLF;
  if (mask & HT_C_CACHE_CONTROL) AddAssoc(out, "Cache-Control: ", HTRequest_cacheControl(request));
  if (mask & HT_C_CONNECTION) AddAssoc(out, "Connection: ", HTRequest_connection(request));
  if (mask & HT_C_DATE) AddDate(out, "Date: ", HTRequest_date(request));
  if (mask & HT_C_PRAGMA_NO_CACHE) out += std::string("Pragma: no-cache") + CRLF;
  if (mask & HT_C_MESSAGE_ID) {
    HTNet* net = HTRequest_net(request);
    if (const char* id = HTMessageIdStr(HTRequest_userProfile(request), HTNet_host(net)))
      out += std::string("Message-ID: ") + id + CRLF;
  }
  if (mask & HT_C_MIME_VERSION) out += std::string("MIME-Version: MIME/1.0") + CRLF;

  // The program's own headers: white space cannot split a line or a name.
  HTAssocList* cur = HTRequest_extraHeader(request);
  // The characters are replaced in the strings the pair hands out, not in a copy. A name "X Foo"
  // goes out as "X_Foo"; a pair without a name is skipped.
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
    char* name = HTAssoc_name(pair);
    if (!name || !*name) continue;
    // The cast keeps bytes above 127 from reaching the character test as negative numbers.
    for (char* p = name; *p; p++)
      if (HT_isSpace(static_cast<unsigned char>(*p))) *p = '_';
    char* value = HTAssoc_value(pair);
    for (char* p = value; p && *p; p++)
      if (HT_isSpace(static_cast<unsigned char>(*p))) *p = ' ';
    out += name;
    out += ": ";
    if (value) out += value;
    out += CRLF;
  }
}

// Sends a header block built once: "would block" leaves it to be written
// again, the same bytes, which go on after those the channel took.
int SendBlock(HTStream* target, std::string*& block) {
  // The pointer is taken by reference, so a null afterwards tells the caller the block is gone.
  // Any status but HT_OK leaves the block with its owner, for a retry or for close to free.
  int status = HTStream_write(target, block->data(), int(block->size()));
  if (status == HT_OK) {
    delete block;
    block = nullptr;
  }
  return status;
}

// A block past the limit is refused whole, before any of it is written.
bool TooLarge(const std::string& block, const char* writer) {
  // A block of exactly the limit still passes.
  if (block.size() <= size_t(HT_HEADER_BLOCK_MAX)) return false;
  HTTRACE(SHOW_PROTOCOL_TRACE, "%s Header block of %zu bytes is past the limit of %d: not sent\n", writer, block.size(),
          int(HT_HEADER_BLOCK_MAX));
  return true;
}

// Builds everything the request writer itself contributes. Entity headers are appended after this
// text, so endHeader must be off here when they are to follow, or the blank line would cut them
// off from the header.
void RequestLine(HTTPWRITER* me, std::string& out) {
  HTRequest* request = me->request;
  const char* physical = HTRequest_physicalAddress(request);
  // HTTP/0.9 has just GET and a path: no version, no headers and no blank line, whatever endHeader
  // says.
  if (me->version == HT_HTTP_09) {
    char* url = HTParse(physical, "", PARSE_VIEW);
    out += "GET ";
    out += url && *url ? url : "/";
    out += CRLF;
    free(url);
    return;
  }
  int method = HTRequest_method(request);
  out += method ? HTMethod_name(method) : "GET";
  out += ' ';
  char* url;
  // Both branches leave a string from the C heap in url, so the one free below fits either.
  if (HTRequest_fullURI(request)) {
    url = strdup(physical ? physical : "");
  } else {
    url = HTParse(physical, "", PARSE_VIEW);
    // A bare "/" under OPTIONS asks about the server as a whole, which HTTP writes as "*".
    if (url && method == METHOD_OPTIONS && !strcmp(url, "/")) HTSACopy(&url, "*");
  }
  out += url && *url ? url : "/";
  free(url);
  out += me->version == HT_HTTP_10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  RequestHeaders(out, request);
  if (me->endHeader) out += CRLF;
}

// Sends the header block before any body byte. While the block is not through, its status is
// returned and the caller's bytes are not taken, so the caller must offer them again.
int HTTPRequest_write(HTStream* stream, const char* bytes, int length) {
  HTTPWRITER* me = reinterpret_cast<HTTPWRITER*>(stream);
  if (!me->target) return HT_WOULD_BLOCK;
  if (me->refused) return HT_HEADERS_TOO_LARGE;
  if (!me->transparent) {
    if (!me->block) {
      std::string* block = new (std::nothrow) std::string;
      if (!block) return HT_ERROR;
      RequestLine(me, *block);
      // The entity headers join before the size check, so the limit covers the whole header and a
      // refusal leaves nothing half sent.
      if (me->entity) block->append(*me->entity);
      delete me->entity;
      me->entity = nullptr;
      if (TooLarge(*block, "HTTP Tx.....")) {
        delete block;
        // Remembered, so later writes get the same answer without building the block again.
        me->refused = 1;
        return HT_HEADERS_TOO_LARGE;
      }
      me->block = block;
    }
    // Returns on any nonzero status, which counts on HT_OK being zero. The block survives, and the
    // next call resumes with it instead of building a new one.
    if (int status = SendBlock(me->target, me->block)) return status;
    me->transparent = 1;
  }
  return bytes && length > 0 ? HTStream_write(me->target, bytes, length) : HT_OK;
}

int HTTPRequest_flush(HTStream* stream, int flags) {
  HTTPWRITER* me = reinterpret_cast<HTTPWRITER*>(stream);
  // A write without bytes pushes out a header block still waiting; the target is flushed only
  // after that has succeeded.
  if (int status = HTTPRequest_write(stream, nullptr, 0)) return status;
  return HTStream_flush(me->target, flags);
}

// A normal close that would block frees nothing, so the writer stays valid and must be closed
// again. Other errors from the flush do not stop the close, and without the normal flag the writer
// is freed whatever the target answers.
int HTTPRequest_close(HTStream* stream, int flags) {
  HTTPWRITER* me = reinterpret_cast<HTTPWRITER*>(stream);
  if (flags & HT_CLOSE_NORMAL) {
    if (HTTPRequest_flush(stream, 0) == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  }
  if (me->target && HTStream_close(me->target, flags) == HT_WOULD_BLOCK && (flags & HT_CLOSE_NORMAL))
    return HT_WOULD_BLOCK;
  delete me->block;
  delete me->entity;
  // Matches the calloc in HTTPRequest_new; the strings came from new and have to be deleted one by
  // one before it.
  free(me);
  return HT_OK;
}

// The address of this table also serves as the type tag: the MIME writer and HTTPRequest_target
// compare isa with it before they cast.
const HTStreamClass HTTPRequestHooks = {"HTTPRequest", HTTPRequest_write, HTTPRequest_flush, HTTPRequest_close};

// ---- entity headers ----

void EntityHeaders(MIMEWRITER* me, std::string& out) {
  HTRequest* request = me->request;
  HTAnchor* anchor = HTRequest_entityAnchor(request);
  uint32_t mask = HTRequest_enHd(request);
  if ((mask & HT_E_ALLOW) && HTAnchor_allow(anchor)) {
    LIST list{out, "Allow: "};
    // Each method is one bit of the mask; a set bit without a method name is passed over.
    for (int bit = 0; bit < 32; bit++)
      if (HTAnchor_allow(anchor) & (1u << bit))
        if (const char* name = HTMethod_name(int(1u << bit))) list.Add(name);
    list.End();
  }
  if (mask & HT_E_CONTENT_ENCODING) {
    LIST list{out, "Content-Encoding: "};
    HTList* cur = HTAnchor_encoding(anchor);
    while (HTAtom* coding = static_cast<HTAtom*>(HTList_nextObject(cur))) {
      const char* name = HTAtom_name(coding);
      // The first coding that leaves the bytes unchanged ends the list, so neither it nor those
      // after it are named.
      if (!strcasecomp(name, "7bit") || !strcasecomp(name, "8bit") || !strcasecomp(name, "identity") ||
          !strcasecomp(name, "binary"))
        break;
      list.Add(name);
    }
    list.End();
  }
  if (mask & HT_E_CONTENT_LANGUAGE) {
    LIST list{out, "Content-Language: "};
    HTList* cur = HTAnchor_language(anchor);
    while (HTAtom* language = static_cast<HTAtom*>(HTList_nextObject(cur))) list.Add(HTAtom_name(language));
    list.End();
  }
  if (mask & HT_E_CONTENT_LENGTH) {
    // A negative length means unknown. MIMERequest_write makes the same test to put the chunked
    // coder in place, and the two must agree, or the body would not be framed as the header says.
    if (HTAnchor_length(anchor) >= 0)
      out += "Content-Length: " + std::to_string(HTAnchor_length(anchor)) + CRLF;
    else
      out += std::string("Transfer-Encoding: chunked") + CRLF;
  }
  if ((mask & HT_E_CONTENT_TYPE) && HTAnchor_format(anchor)) {
    HTAtom* format = HTAnchor_format(anchor);
    out += "Content-Type: ";
    // The internal atom for an unknown type is not sent; the general binary type stands for it.
    out += format == HTAtoms[HT_ATOM_UNKNOWN] ? "application/octet-stream" : HTAtom_name(format);
    HTAssocList* cur = HTAnchor_formatParam(anchor);
    while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
      out += std::string(";") + HTAssoc_name(pair) + "=" + (HTAssoc_value(pair) ? HTAssoc_value(pair) : "");
    out += CRLF;
  }
  // Here -1 marks a date that is not set, so zero is sent, unlike the dates in the request
  // headers.
  if ((mask & HT_E_EXPIRES) && HTAnchor_expires(anchor) != -1) AddDate(out, "Expires: ", HTAnchor_expires(anchor));
  if ((mask & HT_E_LAST_MODIFIED) && HTAnchor_lastModified(anchor) != -1)
    AddDate(out, "Last-Modified: ", HTAnchor_lastModified(anchor));
  if ((mask & HT_E_ORIGIN) && HTRequest_referrer(request)) {
    // Keeps the scheme and host of the referrer and drops its path.
    char* origin = HTParse(HTRequest_referrer(request), "", PARSE_ACCESS | PARSE_HOST | PARSE_PUNCTUATION);
    if (origin && *origin) out += std::string("Origin: ") + origin + CRLF;
    free(origin);
  }
  if (mask & HT_E_CLIENT_HINTS) {
    out += std::string("sec-ch-ua: \"") + HTLib_appName() + "\"" + CRLF;
    out += std::string("sec-ch-ua-platform: \"") + HTLib_platform() + "\"" + CRLF;
    out += std::string("sec-fetch-dest: empty") + CRLF + "sec-fetch-mode: cors" + CRLF +
           "sec-fetch-site: same-origin" + CRLF;
  }
  if (me->endHeader) out += CRLF;
}

// Gets the entity headers out first, then counts and passes on the body. Until the headers are
// through, the bytes given are not taken.
int MIMERequest_write(HTStream* stream, const char* bytes, int length) {
  MIMEWRITER* me = reinterpret_cast<MIMEWRITER*>(stream);
  if (me->refused) return HT_HEADERS_TOO_LARGE;
  if (!me->transparent) {
    if (!me->block) {
      std::string* block = new (std::nothrow) std::string;
      if (!block) return HT_ERROR;
      EntityHeaders(me, *block);
      if (me->target && me->target->isa == &HTTPRequestHooks) {
        // The request writer sends them in its own block, checked whole.
        HTTPWRITER* writer = reinterpret_cast<HTTPWRITER*>(me->target);
        // The handover works only while the request writer has not built its block and holds no
        // other entity headers. Otherwise this writer keeps the block and sends it itself.
        if (!writer->transparent && !writer->block && !writer->entity) {
          writer->entity = block;
          // An empty block takes the place of the one given away, so a retry finds a block and
          // does not build and hand over the headers a second time.
          block = new (std::nothrow) std::string;
          if (!block) return HT_ERROR;
        }
      } else if (TooLarge(*block, "MIME Tx.....")) {
        delete block;
        me->refused = 1;
        return HT_HEADERS_TOO_LARGE;
      }
      me->block = block;
    }
    // An empty block still makes the request writer send its own.
    int status = me->block->empty() ? HTStream_write(me->target, nullptr, 0) : SendBlock(me->target, me->block);
    // After "would block" the block is still set, and the next call comes straight back to the
    // send. A refusal by the request writer is remembered here too.
    if (status != HT_OK) {
      if (status == HT_HEADERS_TOO_LARGE) me->refused = 1;
      return status;
    }
    delete me->block;
    me->block = nullptr;
    me->transparent = 1;
    HTAnchor* anchor = HTRequest_entityAnchor(me->request);
    if ((HTRequest_enHd(me->request) & HT_E_CONTENT_LENGTH) && HTAnchor_length(anchor) < 0) {
      // Stacked only now, after the headers have left, because whatever passes through the coder
      // is framed as chunks.
      HTStream* chunked = HTTransferCodingStack(HTAtoms[HT_ATOM_CHUNKED], me->target, me->request, nullptr, 1);
      // Without a working coder the old target is aborted and the error stream takes its place, so
      // no unframed body can follow a header that promised chunks.
      if (!chunked || chunked == me->target || chunked == &HTBlackHoleStream) {
        HTStream_close(me->target, HT_CLOSE_ABORT);
        chunked = &HTErrorStream;
      }
      me->target = chunked;
      me->chunked = 1;
    }
    // For a method with a body on an "http" host, the headers are flushed alone and HT_PAUSE is
    // returned. The bytes of this call have not been written; the caller has to pass them again,
    // and they then go straight through.
    HTNet* net = HTRequest_net(me->request);
    if (HTMethod_hasEntity(HTRequest_method(me->request)) && HTHost_class(HTNet_host(net)) &&
        !strcasecomp(HTHost_class(HTNet_host(net)), "http")) {
      HTStream_flush(me->target, 0);
      return HT_PAUSE;
    }
  }
  // An empty write ends a body of unknown length (its last chunk).
  if (!bytes || length < 0 || (length == 0 && !me->chunked)) return HT_OK;
  int status = HTStream_write(me->target, bytes, length);
  // Body bytes are counted only once the target has taken them; header bytes are not included.
  if (status == HT_OK) HTNet_addBodyBytesWritten(HTRequest_net(me->request), length);
  // The empty write that ends a chunked body may report HT_LOADED, which is plain success to the
  // caller.
  return status == HT_LOADED && length == 0 ? HT_OK : status;
}

int MIMERequest_flush(HTStream* stream, int flags) {
  MIMEWRITER* me = reinterpret_cast<MIMEWRITER*>(stream);
  // The null pointer sends waiting headers but does not end a chunked body: for that the write
  // needs a pointer that is not null and a length of zero. The first flush can also return
  // HT_PAUSE from here.
  if (int status = MIMERequest_write(stream, nullptr, 0)) return status;
  return HTStream_flush(me->target, flags);
}

int MIMERequest_close(HTStream* stream, int flags) {
  MIMEWRITER* me = reinterpret_cast<MIMEWRITER*>(stream);
  if (flags & HT_CLOSE_NORMAL) {
    // Only "would block" holds the close up. HT_PAUSE, returned when the headers have just gone
    // out, lets it go on.
    if (MIMERequest_flush(stream, 0) == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  }
  if (me->target && HTStream_close(me->target, flags) == HT_WOULD_BLOCK && (flags & HT_CLOSE_NORMAL))
    return HT_WOULD_BLOCK;
  // Entity headers handed to the request writer are not freed here; they belong to that writer.
  delete me->block;
  free(me);
  return HT_OK;
}

const HTStreamClass MIMERequestHooks = {"MIMERequest", MIMERequest_write, MIMERequest_flush, MIMERequest_close};
}  // namespace

// The writer takes the target over and closes it in its own close. If memory runs out, the shared
// error stream is returned and the target is left as it was.
HTStream* HTTPRequest_new(HTRequest* request, HTStream* target, int endHeader, int version) {
  HTTPWRITER* me = static_cast<HTTPWRITER*>(calloc(1, sizeof(HTTPWRITER)));
  if (!me) return &HTErrorStream;
  me->base.isa = &HTTPRequestHooks;
  me->target = target;
  me->request = request;
  me->endHeader = endHeader;
  me->version = version;
  return &me->base;
}

HTStream* HTMIMERequest_new(HTRequest* request, HTStream* target, int endHeader) {
  MIMEWRITER* me = static_cast<MIMEWRITER*>(calloc(1, sizeof(MIMEWRITER)));
  if (!me) return &HTErrorStream;
  me->base.isa = &MIMERequestHooks;
  me->target = target;
  me->request = request;
  me->endHeader = endHeader;
  return &me->base;
}

// Looks one step down the stack without changing ownership. For a MIME writer the answer can be
// the chunked coder once the headers are out; a stream of any other class gives null.
HTStream* HTTPRequest_target(HTStream* writer) {
  if (!writer) return nullptr;
  if (writer->isa == &HTTPRequestHooks) return reinterpret_cast<HTTPWRITER*>(writer)->target;
  if (writer->isa == &MIMERequestHooks) return reinterpret_cast<MIMEWRITER*>(writer)->target;
  return nullptr;
}
