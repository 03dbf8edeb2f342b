// NWIF: one network interface as SYST::FindNetworkInterface describes it, and
// the hooks through which the certificate import asks and tells the user.
#pragma once
#include "core/Text.h"

class WNDW_LSTN;

struct NWIF {
  TEXT<char> name;
  int value;       // the interface's transfer unit
  int index;       // the system's interface index
  TEXT<char> address;  // 6 bytes: the hardware address
  int metric;
  int state;       // 3 running, 1 up, 5 down

  NWIF() : value(0), index(0), metric(0), state(0) {}
  void Erase() {
    name.Free();
    address.Free();
    value = index = metric = state = 0;
  }
};

// Set by the forms layer: ask a yes/no question over a view (1 = yes), show a
// notice. Until then a question is answered no and a notice is dropped.
extern int (*CertificateQuestion)(const char16_t* question, const char16_t* detail, WNDW_LSTN* owner);
extern void (*CertificateNotice)(const char16_t* text, const char16_t* detail, WNDW_LSTN* owner);
