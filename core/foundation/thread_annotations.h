#pragma once

// Clang's thread-safety analysis (-Wthread-safety): the compiler, not a
// comment, says which mutex guards a member and which a function needs. The
// macros expand to nothing for other compilers. Use them with the annotated
// Mutex of core/foundation/mutex.h; std::mutex carries no annotations.
#if defined(__clang__)
#define PELLARY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PELLARY_THREAD_ANNOTATION(x)
#endif

// On a mutex type and on a scoped lock type.
#define PELLARY_CAPABILITY(name) PELLARY_THREAD_ANNOTATION(capability(name))
#define PELLARY_SCOPED_CAPABILITY PELLARY_THREAD_ANNOTATION(scoped_lockable)

// On a member: read and written only while the mutex is held (or, for a
// pointer, what it points to).
#define PELLARY_GUARDED_BY(mutex) PELLARY_THREAD_ANNOTATION(guarded_by(mutex))
#define PELLARY_PT_GUARDED_BY(mutex) PELLARY_THREAD_ANNOTATION(pt_guarded_by(mutex))
// On a mutex member: always taken before (after) the other.
#define PELLARY_ACQUIRED_BEFORE(...) PELLARY_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define PELLARY_ACQUIRED_AFTER(...) PELLARY_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On a function: the caller holds (must not hold) the mutex.
#define PELLARY_REQUIRES(...) PELLARY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PELLARY_EXCLUDES(...) PELLARY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function that takes or releases the mutex for its caller.
#define PELLARY_ACQUIRE(...) PELLARY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PELLARY_RELEASE(...) PELLARY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PELLARY_TRY_ACQUIRE(...) PELLARY_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// Turns the analysis off for one function, for a pattern it cannot follow;
// say why beside it.
#define PELLARY_NO_THREAD_SAFETY_ANALYSIS PELLARY_THREAD_ANNOTATION(no_thread_safety_analysis)
