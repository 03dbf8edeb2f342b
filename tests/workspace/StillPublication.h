// A publication that never paints: it only keeps what is posted to it.
#pragma once
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "docs/Publication.h"

class STILL_PBLC : public PBLC {
public:
  PAIR viewport;
  explicit STILL_PBLC(DCMT& d, PAIR shown = PAIR(0, 0)) : PBLC(d), viewport(shown) { SetFlags(SessionOpen); }
  PAIR LaySourceSizes() override { return PAIR(1600, 1200); }
  PAIR LayViewport() override { return viewport; }
  // Kind and code (messages) of every record in the input ring.
  std::vector<std::pair<unsigned, unsigned>> Posted() {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (unsigned i = 0; const RCRD* q = input.Peek(i); ++i) {
      const RCRD& r = *q;
      out.push_back({r.head.kind, r.head.kind == EvntMessage ? r.head.code : 0});
    }
    return out;
  }
  // The buttons of the pointer records of a kind, in order.
  std::vector<unsigned> Buttons(unsigned kind) {
    std::vector<unsigned> out;
    for (unsigned i = 0; const RCRD* q = input.Peek(i); ++i)
      if (q->head.kind == kind) {
        CRSR_EVNT e;
        std::memcpy(&e, q->bytes, sizeof e);
        out.push_back(e.button);
      }
    return out;
  }
  size_t Count(unsigned kind) {
    size_t n = 0;
    for (auto& k : Posted()) n += k.first == kind;
    return n;
  }
};
