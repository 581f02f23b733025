#pragma once

// PellaryUI is built with -fvisibility=hidden: a class, a function or a
// variable is visible outside the library only when its declaration carries
// PELLARY_UI_EXPORT. Mark what the program, the runtime and the tests use.
#define PELLARY_UI_EXPORT __attribute__((visibility("default")))
