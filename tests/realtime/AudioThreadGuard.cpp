// Interposes the C allocator, the global operator new and delete and the pthread lock calls for the
// whole test program, counting the calls made by a thread inside a RealtimeScope and forwarding
// everything to glibc. glibc supports replacing malloc this way as long as malloc, calloc, realloc
// and free are all replaced; memalign and friends stay glibc's and are freed through free, which
// forwards to the same allocator.
#include "tests/realtime/AudioThreadGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
// Plain thread-locals of the executable: reading them allocates nothing.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t releases = 0;
thread_local std::uint64_t locks = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

inline void countRelease (void* p) noexcept
{
    if (counting && p != nullptr)
        ++releases;
}

inline void countLock() noexcept
{
    if (counting)
        ++locks;
}

template <typename Function>
Function nextSymbol (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexCall = int (*) (pthread_mutex_t*);
using MutexTimedCall = int (*) (pthread_mutex_t*, const struct timespec*);
using RwLockCall = int (*) (pthread_rwlock_t*);

MutexCall realMutexLock = nullptr;
MutexCall realMutexTryLock = nullptr;
MutexTimedCall realMutexTimedLock = nullptr;
RwLockCall realRdLock = nullptr;
RwLockCall realWrLock = nullptr;

void resolveLockCalls() noexcept
{
    if (realMutexLock != nullptr)
        return;

    realMutexTryLock = nextSymbol<MutexCall> ("pthread_mutex_trylock");
    realMutexTimedLock = nextSymbol<MutexTimedCall> ("pthread_mutex_timedlock");
    realRdLock = nextSymbol<RwLockCall> ("pthread_rwlock_rdlock");
    realWrLock = nextSymbol<RwLockCall> ("pthread_rwlock_wrlock");
    realMutexLock = nextSymbol<MutexCall> ("pthread_mutex_lock");
}

// Resolved before main, while the program is still single-threaded.
[[maybe_unused]] const bool lockCallsResolved = (resolveLockCalls(), true);
} // namespace

extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    countLock();
    resolveLockCalls();
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    countLock();
    resolveLockCalls();
    return realMutexTryLock (mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* deadline)
{
    countLock();
    resolveLockCalls();
    return realMutexTimedLock (mutex, deadline);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    countLock();
    resolveLockCalls();
    return realRdLock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    countLock();
    resolveLockCalls();
    return realWrLock (lock);
}
}

// The global operator new and delete in all their forms, counted on their own (libstdc++'s versions
// would reach malloc anyway, but a replaced operator elsewhere would not).
namespace
{
void* allocateOrThrow (std::size_t size)
{
    countAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    countRelease (p);
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}

void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}

namespace AudioThreadGuard
{
RealtimeScope::RealtimeScope() noexcept
{
    allocations = 0;
    releases = 0;
    locks = 0;
    counting = true;
}

RealtimeScope::~RealtimeScope()
{
    counting = false;
}

Counts RealtimeScope::counts() const noexcept
{
    return { allocations, releases, locks };
}
} // namespace AudioThreadGuard
