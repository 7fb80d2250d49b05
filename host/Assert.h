// Internal assertions: checks of the contracts the code relies on (a class
// index in range, a criterion present, an evaluator status the caller can
// handle). They cost nothing in the release build; the sanitizer build turns
// them on, so that the test suite catches a broken contract where it breaks.
#pragma once

#ifdef ZT_ENABLE_ASSERTS
#include <cstdio>
#include <cstdlib>

#define ZT_ASSERT(cond)                                                                                                \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: internal assertion failed: %s\n", __FILE__, __LINE__, #cond);                 \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
#else
#define ZT_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif
