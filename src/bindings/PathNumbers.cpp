/*
 * Formats a double in fixed notation, then trims the digits in place before appending them.
 */
#include "bindings/PathNumbers.h"

#include <charconv>
#include <cmath>

void JsAppendPathNumber(TEXT<char16_t>& text, double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
  if (result.ec != std::errc()) return;
  char* end = result.ptr;
  while (end > buffer && end[-1] == '0') end--;
  if (end > buffer && end[-1] == '.') end--;
  // For example, -0.000001 prints as -0.00000, is trimmed to -0 and ends as 0.
  if (end - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') buffer[0] = '0', end = buffer + 1;
  for (char* c = buffer; c < end; c++) text.Append(int((unsigned char)*c));
}
