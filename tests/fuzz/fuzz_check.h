#pragma once
// A property a fuzz target checks on every input: when it does not hold, the target stops with the
// condition and its place, and libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace kestrova::fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kestrova::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::kestrova::fuzz::check_failed(#condition, __FILE__, __LINE__))
