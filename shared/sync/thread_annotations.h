// Annotations of who holds which lock, checked by Clang's thread-safety analysis (-Wthread-safety,
// the clang-tsa preset): a member GUARDED_BY(mu_) may be touched only with mu_ held, a function
// that REQUIRES(mu_) only be called with it held. They are macros, the project's one exception,
// because the attributes exist only in Clang: under g++ they expand to nothing and the code still
// builds.
#pragma once

#if defined(__clang__)
#define POSITION_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define POSITION_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock ("mutex"), or an object whose life holds one.
#define CAPABILITY(x) POSITION_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY POSITION_THREAD_ATTRIBUTE(scoped_lockable)
// Data touched only with the lock held; for PT_, the data the pointer points to.
#define GUARDED_BY(x) POSITION_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) POSITION_THREAD_ATTRIBUTE(pt_guarded_by(x))
// Functions called with the locks held (REQUIRES) or not held (EXCLUDES); functions that take
// (ACQUIRE, TRY_ACQUIRE: when they return the given value) or give up (RELEASE) the locks.
#define REQUIRES(...) POSITION_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) POSITION_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) POSITION_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) POSITION_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RELEASE(...) POSITION_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) POSITION_THREAD_ATTRIBUTE(lock_returned(x))
// Leaves a function unchecked; only where the analysis cannot follow, with the reason beside it.
#define NO_THREAD_SAFETY_ANALYSIS POSITION_THREAD_ATTRIBUTE(no_thread_safety_analysis)
