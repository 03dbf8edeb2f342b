// A script's WebSocket over its request record: the handshake headers, the
// check of the server's answer, messages each way and the close.
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "host/HostEntry.h"
#include "host/ScriptRequests.h"
#include "host/ServiceKit.h"
#include "host/WebSockets.h"

using namespace vozu;

namespace {

// A new plain object whose one property holds the cell.
sxSlot* OneProperty(sxMachine* the, const char16_t* name, sxSlot* value) {
  // The value cell must already be on the machine's stack, because the object is allocated before
  // the cell is copied into it; both callers pass a cell from guard.Keep.
  sxSlot* object = fxMakeObject(the);
  if (!object) return nullptr;
  fxNextSlotProperty(the, fxLastProperty(the, object), value, fxID(the, name), 0);
  return object;
}

}  // namespace

// The key stays in record->handshakeKey because ValidateSessionHeaders later checks the server's
// answer against it. With no protocols the list stays empty; every failure returns before
// record->headers is touched.
bool VOZU::AddSessionHeaders(AJAX* record, TEXT<char16_t>& protocols) {
  if (!record || !VozuSessionKey(record->handshakeKey)) return false;
  TEXT<char> list;
  if (protocols.count && !UNCD::EncodeUtf8(protocols.data, int(protocols.count), list)) return false;
  // A socket needs a page: its origin goes to the server.
  const char* origin = page ? page->LayOrigin() : nullptr;
  if (!origin) return false;
  VozuSessionHeaders(record->headers, origin, record->handshakeKey, list);
  return true;
}

bool VOZU::ValidateSessionHeaders(AJAX* record) {
  if (!record || !record->document || !machine) return false;
  DCMT* document = record->document;
  TEXT<char16_t> protocol;
  if (!VozuValidateSession(document->status, document->headers, record->handshakeKey, protocol)) return false;
  if (protocol.count) {
    // The chosen protocol goes into the keeper's result slot, where the collector sees it through
    // the request's object.
    sxSlot cell = {};
    fxCopyString(machine, &cell, protocol.data, int32_t(protocol.count));
    SetArrayItem(record->keeper, VOZU_KEEP_RESULT, &cell);
  }
  return true;
}

int VOZU::FeedAjaxRequest(AJAX* record, TEXT<unsigned char>& bytes, uint32_t flags) {
  // Frames can go out only in VOZU_AJAX_SESSION, so a send before the handshake is accepted or
  // after the close returns 0.
  if (!record || record->kind != VOZU_AJAX_SOCKET || record->state != VOZU_AJAX_SESSION || !record->document ||
      !page || !bytes.count)
    return 0;
  return page->FeedScriptDocument(record->document, bytes.data, bytes.count, flags);
}

void VOZU::TerminateAjaxSession(AJAX* record, int code) {
  if (!record || record->state != VOZU_AJAX_SESSION) return;
  EndAjaxSession(record, code, false);
}

// The error handler runs at once, while the close handler is queued as a pending task, so error
// comes before close.
void VOZU::EndAjaxSession(AJAX* record, int code, bool failed) {
  // The state changes before any script runs, so a close() from the error handler fails the test
  // in TerminateAjaxSession and cannot end the session twice.
  record->state = VOZU_AJAX_CLOSED;
  // Cancelling needs record->document, so it comes before the document is let go.
  if (record->document && page) page->CancelScriptDocument(record->document);
  LetGoAjaxDocument(record);
  if (!machine) return;
  sxMachine* the = machine;
  if (failed) CallAjaxHook(record, VOZU_ON_ERROR, true);
  sxSlot* function = LayAjaxHook(record, VOZU_ON_CLOSE);
  if (!function) return;
  STACK_GUARD guard(the);
  guard.Keep(function, 0);
  sxSlot number = {};
  fxInteger(the, &number, code);
  sxSlot* event = OneProperty(the, u"code", guard.Keep(&number));
  if (!event) return;
  sxSlot argument = {};
  fxReference(the, &argument, event);
  AddPendingTask(function, record->object, guard.Keep(&argument), 1);
}

void VOZU::OnSessionData(AJAX* record, DCMT* document, const unsigned char* bytes, long length, uint32_t flags) {
  if (record->state == VOZU_AJAX_SENT) {
    // Until the headers are taken, a delivery that is not the last changes nothing and stops at
    // the state test below.
    if (document && document->status == VOZU_SESSION_STATUS && (document->stateFlags & StateHeadersTaken)) {
      if (!ValidateSessionHeaders(record)) {
        // A refused handshake is an error, and the socket is closed.
        EndAjaxSession(record, VOZU_CLOSE_ABNORMAL, true);
        return;
      }
      record->state = VOZU_AJAX_SESSION;
      CallAjaxHook(record, VOZU_ON_OPEN, false);
    } else if (flags & VOZU_TRAFFIC_LAST) {
      // The connection ended without a switch to frames.
      EndAjaxSession(record, VOZU_CLOSE_ABNORMAL, true);
      return;
    }
  }
  // Tested again because the open handler may have closed the session; bytes of this same delivery
  // are then dropped.
  if (record->state != VOZU_AJAX_SESSION || !machine) return;
  if (bytes && length > 0) {
    if (sxSlot* function = LayAjaxHook(record, VOZU_ON_MESSAGE)) {
      sxMachine* the = machine;
      STACK_GUARD guard(the);
      guard.Keep(function, 0);
      // The navigator's flags win over the document's format: 0x5 is binary even if the format has
      // 0x1000, while 0x1 with that format is text.
      bool text = (flags & VOZU_TRAFFIC_TEXT) ||
                  (!(flags & VOZU_TRAFFIC_BINARY) && document && (document->format & VOZU_FORMAT_PLAIN_TEXT));
      sxSlot data = {};
      // Scripts see null as data when the text cannot be decoded or no blob is made.
      data.kind = SX_NULL_KIND;
      if (text) {
        TEXT<char16_t> units;
        if (UNCD::DecodeUtf8(bytes, int(length), units)) fxCopyString(the, &data, units.data, int32_t(units.count));
      } else if (sxSlot* blob = MakeBlob(nullptr, nullptr, bytes, length)) {
        fxReference(the, &data, blob);
        // The buffer comes from the blob's data word; if there is none, data remains the blob.
        if (record->responseType == VOZU_RESPONSE_ARRAYBUFFER) {
          guard.Keep(&data);
          sxSlot pool = {};
          sxSlot* buffer = nullptr;
          if (sxSlot* pooled = DataWordOf(blob)) {
            fxReference(the, &pool, pooled);
            buffer = GetPoolBuffer(&pool);
          }
          if (buffer) fxReference(the, &data, buffer);
        }
      }
      if (sxSlot* event = OneProperty(the, u"data", guard.Keep(&data))) {
        sxSlot argument = {};
        fxReference(the, &argument, event);
        // The handler runs synchronously and may close the session, so the state is tested once
        // more before the server's end is reported.
        if (!fxCallFunction(the, function, record->object, 1, guard.Keep(&argument), nullptr)) ReportEscape();
      }
    }
  }
  // The server ended the session.
  if ((flags & VOZU_TRAFFIC_LAST) && record->state == VOZU_AJAX_SESSION)
    EndAjaxSession(record, VOZU_CLOSE_NO_STATUS, false);
}
