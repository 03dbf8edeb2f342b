// Collects the lines a player's evaluator (or a test's stand-in for it)
// writes to its log.
#pragma once

#include <string>
#include <vector>

template <typename LOGGER>
void LogInto(LOGGER& logger, std::vector<std::string>& lines) {
  logger.log = [](void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  };
  logger.logContext = &lines;
}
