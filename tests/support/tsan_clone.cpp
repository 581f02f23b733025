// Linked into the tests only when they are built with ThreadSanitizer.
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in
// this process's memory until it execs. g++ 12's ThreadSanitizer intercepts
// clone and runs its after-fork hook in that child, so it resets the
// parent's own bookkeeping: mutexes lose the order they gave, which shows as
// races between accesses made under the same mutex, and the next thread
// started ends the process ("starting new threads after multi-threaded fork
// is not supported"). A clone sharing memory goes to the C library directly;
// any other goes through the sanitizer as before.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction libraryClone() {
  static const CloneFunction function = [] {
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<CloneFunction>(dlsym(library, "clone")) : nullptr;
  }();
  return function;
}

CloneFunction sanitizerClone() {
  static const auto function = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
  return function;
}

}  // namespace

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
  // The C library's clone reads these three whatever the flags say.
  va_list rest;
  va_start(rest, argument);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  CloneFunction target = (flags & CLONE_VM) != 0 ? libraryClone() : sanitizerClone();
  return target(function, stack, flags, argument, parentTid, tls, childTid);
}
