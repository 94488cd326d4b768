// What a lock guards, said so that clang checks it.
//
// A member marked GUARDED_BY(mutex_) may be read or written only while
// mutex_ is held; a function marked EXCLUSIVE_LOCKS_REQUIRED(mutex_) may be
// called only while it is held. Clang's -Wthread-safety proves each access
// against these marks, and the clang build (scripts/thread_safety.sh) makes
// every finding an error. Under any other compiler they are nothing.
//
// The only mutexes the analysis knows are those whose type says what it is
// (platform::Mutex and its scoped lock, lock.h): std::mutex carries no such
// attribute in libstdc++, so a member guarded by one is checked by no one.
#pragma once

// Macros, because the attributes are clang's alone: g++ must read them as
// nothing, and it warns of every attribute it does not know.
#if defined(__clang__)
#define KT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KT_THREAD_ANNOTATION(x)
#endif

// The type is a lock; its name in the analysis's messages is `name`.
#define CAPABILITY(name) KT_THREAD_ANNOTATION(capability(name))
// The type holds a lock for its own lifetime (a scoped lock).
#define SCOPED_CAPABILITY KT_THREAD_ANNOTATION(scoped_lockable)

// The member may be used only while the lock is held.
#define GUARDED_BY(lock) KT_THREAD_ANNOTATION(guarded_by(lock))

// The caller holds the locks.
#define EXCLUSIVE_LOCKS_REQUIRED(...) KT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the locks (the function takes them).
#define LOCKS_EXCLUDED(...) KT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes the locks (this object, when none is named) and holds
// them when it returns.
#define EXCLUSIVE_LOCK_FUNCTION(...) KT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function lets go of the locks (this object, when none is named).
#define UNLOCK_FUNCTION(...) KT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
