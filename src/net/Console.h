// The text window a console of the network side writes into (the cookie
// console, the traffic console), set by the layer that has text consoles.
#pragma once
#include "core/Text.h"

class NET_CONSOLE {
public:
  // One line, with its line feed.
  virtual void SetNotice(const TEXT<char16_t>& line) = 0;

protected:
  ~NET_CONSOLE() = default;
};
