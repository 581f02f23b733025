#pragma once

// PellaryCore is built with -fvisibility=hidden: a class, a function or a
// variable is visible outside the library only when its declaration carries
// PELLARY_CORE_EXPORT. Mark what the other libraries, the program, the tests,
// the benchmarks or the fuzzers use; keep everything else unmarked.
#define PELLARY_CORE_EXPORT __attribute__((visibility("default")))
