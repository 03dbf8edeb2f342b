// A stream for the tests that keeps what it is given and answers as told.
#pragma once
#include <string>
#include <vector>

#include "HTStream.h"
#include "HTUtils.h"

struct COLLECTOR {
  HTStream base;
  std::string data;
  std::vector<int> answers;  // answers of the next writes, in turn; then 0
  bool refuseOnBlock = true; // a write answered -901 keeps nothing
  int closes = 0;
  int flushes = 0;
  int closeAnswer = HT_OK;

  COLLECTOR() : base{&kClass} {}
  HTStream* stream() { return &base; }

  static int Write(HTStream* s, const char* bytes, int length) {
    COLLECTOR* me = reinterpret_cast<COLLECTOR*>(s);
    int answer = HT_OK;
    if (!me->answers.empty()) {
      answer = me->answers.front();
      me->answers.erase(me->answers.begin());
    }
    if (answer != HT_WOULD_BLOCK || !me->refuseOnBlock) me->data.append(bytes, size_t(length));
    return answer;
  }
  static int Flush(HTStream* s, int) {
    reinterpret_cast<COLLECTOR*>(s)->flushes++;
    return HT_OK;
  }
  static int Close(HTStream* s, int) {
    COLLECTOR* me = reinterpret_cast<COLLECTOR*>(s);
    me->closes++;
    return me->closeAnswer;
  }
  static constexpr HTStreamClass kClass = {"Collector", Write, Flush, Close};
};
