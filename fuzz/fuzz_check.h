// A failed property in a fuzz target: say which and abort, so that libFuzzer
// keeps the input that broke it.
#ifndef CALDEX_FUZZ_FUZZ_CHECK_H_
#define CALDEX_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif  // CALDEX_FUZZ_FUZZ_CHECK_H_
