// NET_PAGE: a headless page whose script requests (XMLHttpRequest, fetch,
// WebSocket) go through the running network engine. What the engine
// receives is queued and handed to the script host on the test's thread by
// Pump, as a page's publication thread would. Without the test framework:
// benchmarks drive it too.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HTAtom.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "bindings/HeadlessPage.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "host/ScriptRequests.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

// A headless page whose script requests the network engine fetches; what the
// engine receives is queued and delivered by Pump.
struct NET_PAGE : HEADLESS_PAGE {
  struct RECEIVER : NVGT {
    NET_PAGE* page = nullptr;
    void OnReception(HTRequest* request, DCMT* document, const unsigned char* bytes, long length,
                     int final) override {
      if (bytes && length < 0) length = long(strlen(reinterpret_cast<const char*>(bytes)));
      HTResponse* response = request ? HTRequest_response(request) : nullptr;
      if (response && !(document->stateFlags & StateHeadersTaken)) {
        // As the navigator does: the headers kept, the charset taken.
        NVGT::CopyResponseHeaders(response, document->headers);
        if (const char* charset = HTResponse_charset(response))
          document->charset = uint16_t(UNCD::FindCharset(charset));
        document->SetStateFlags(StateHeadersTaken);
      }
      bool socket = document->address.flags & (WURI::Ws | WURI::Wss);
      unsigned flags = final ? VOZU_TRAFFIC_LAST : 0u;
      if (socket && bytes && length > 0 && response)
        flags |= HTResponse_format(response) == HTAtom_for("text/plain") ? VOZU_TRAFFIC_TEXT : VOZU_TRAFFIC_BINARY;
      // A socket's messages are handed on one by one, not kept.
      if (bytes && length > 0 && !socket) document->AppendBytes(bytes, length);
      {
        std::lock_guard<std::mutex> hold(page->m);
        page->traffic.push_back(
            {document, bytes && length > 0 ? std::string((const char*)bytes, size_t(length)) : "", flags});
      }
      page->wake.notify_all();
      if (final) document->SignalCompletion();
    }
    int CanRedirect(DCMT*, const WURI&, const WURI&, const TEXT<char>&, const TEXT<char>&) override { return 1; }
    DCMT* FindCacheDocument(PAGE*, const WURI&) override { return nullptr; }
    int FindStorage(DCMT*) override { return 0; }
  };
  struct TRAFFIC {
    DCMT* document;
    std::string bytes;
    unsigned flags;
  };

  NTWK* engine = nullptr;
  RECEIVER receiver;
  std::mutex m;
  std::condition_variable wake;
  std::deque<TRAFFIC> traffic;
  std::vector<std::unique_ptr<DCMT>> documents;
  std::vector<unsigned> fetchFlags;

  NET_PAGE() { receiver.page = this; }
  ~NET_PAGE() override { host.Free(); }

  DCMT* FetchScriptDocument(WURI& address, unsigned flags, LIST<BTKV>* headers) override {
    if (!engine) return nullptr;
    fetchFlags.push_back(flags);
    auto document = std::make_unique<DCMT>();
    document->Configure(address, 0, flags, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document->navigator = &receiver;
    DCMT* raw = document.get();
    documents.push_back(std::move(document));
    if (!engine->StartRequest(raw, flags, headers)) return nullptr;
    if (flags & FetchWait15s) raw->done.InTime(20000);
    return raw;
  }
  void CancelScriptDocument(DCMT* document) override {
    if (engine) engine->CancelRequest(document);
  }
  int FeedScriptDocument(DCMT* document, const unsigned char* bytes, long length, unsigned flags) override {
    return engine ? engine->FeedRequest(document, bytes, length, flags) : 0;
  }
  // Runs the script, then pumps until it called done() (a function that
  // logs "<done>"); whether it did, and the log without the marker.
  bool RunUntilDone(const std::string& script, std::string& log) {
    Run(script);
    bool ended = Pump(u"<done>\n");
    log = HeadlessUtf8(console.data(), long(console.size()));
    size_t at = log.find("<done>\n");
    if (at != std::string::npos) log.resize(at);
    return ended;
  }
  // Delivers the page's traffic and runs its tasks until the script logged
  // the marker; the wait's limit is for a broken test only.
  bool Pump(const std::u16string& marker) {
    for (;;) {
      while (host.DispatchPendingTasks()) {
      }
      if (console.find(marker) != std::u16string::npos) return true;
      TRAFFIC next;
      {
        std::unique_lock<std::mutex> hold(m);
        if (!wake.wait_for(hold, std::chrono::seconds(20), [&] { return !traffic.empty(); })) return false;
        next = traffic.front();
        traffic.pop_front();
      }
      host.HandleTraffic(next.document, reinterpret_cast<const unsigned char*>(next.bytes.data()),
                         long(next.bytes.size()), next.flags);
    }
  }
};
