// The search's fetches through a navigator of the program's network engine.
// A results page is only read, never shown: the search parses a private copy
// of the received bytes, so no page thread works on the tree it walks.
#pragma once
#include <memory>
#include <vector>

#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "search/Search.h"

// A complete document and its page, parsed from bytes on the calling thread.
class SRCH_PAGE_COPY {
public:
  SRCH_PAGE_COPY(const WURI& address, const char* base, uint16_t charset, const unsigned char* bytes, long length);
  DCMT document;
  PAGE* page;  // the document owns it
};

class NAVIGATOR_FETCH : public SRCH_FETCH {
public:
  // Fetches through the navigator given, else through one of its own.
  explicit NAVIGATOR_FETCH(NVGT* navigator = nullptr) : navigator_(navigator ? navigator : &own_) {}
  DCMT* FetchDocument(WURI& address, unsigned fetchFlags, DCMT* referrer) override;
  void DeleteCache() override;

private:
  NVGT own_;
  NVGT* navigator_;
  std::vector<std::unique_ptr<SRCH_PAGE_COPY> > copies_;
};
