// Included first by tests that use <regex>: libstdc++'s regex compiler trips
// GCC's maybe-uninitialized check in its std::function members when built
// with the sanitizers (a false report; CI fails on warnings).
#pragma once
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
