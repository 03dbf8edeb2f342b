// NVGT, the navigator: what the network engine asks of the navigator that
// owns a document while its request runs (its content, whether a
// redirection may be followed, and copies it already holds of the target).
#pragma once
#include "core/Text.h"

struct HTRequest;
class DCMT;
class PAGE;
class WURI;

class NVGT {
public:
  virtual ~NVGT() = default;

  // A piece of the document's content (final 0), or its end (final 1, no
  // bytes); on the engine's dispatch worker.
  virtual void OnReception(HTRequest* request, DCMT* document, const unsigned char* bytes, long length,
                           int final) = 0;
  // Whether the document may follow a redirection from one address to another.
  virtual int CanRedirect(DCMT* document, const WURI& from, const WURI& to, const TEXT<char>& fromDomain,
                          const TEXT<char>& toDomain) = 0;
  // A document of the page's cache for the address, else null.
  virtual DCMT* FindCacheDocument(PAGE* page, const WURI& address) = 0;
  // Whether the subject's repository holds a copy of the document's address;
  // when it does, the document's storage path names the file.
  virtual int FindStorage(DCMT* document) = 0;
};
