/*
 * Intercepts heap allocations and mutex locks, records those made while the calling thread's flag
 * is set, and still carries each one out. Guard sets that flag for its own thread only, but the
 * totals are shared, so guarded threads running together add to one sum. A measurement calls
 * clear(), runs the code under a Guard, then reads counted().
 */
#include "AllocationCounter.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
 #define KESTRUNE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define KESTRUNE_ADDRESS_SANITIZER 1
 #endif
#endif

#if KESTRUNE_ADDRESS_SANITIZER
// Exported by the sanitizer runtime; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));
#else
// The C library's own entry points to its allocator: calling malloc from the replacement below
// would recurse without end.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}
#endif

namespace
{
thread_local bool counting = false;
std::atomic<size_t> allocations { 0 };
std::atomic<size_t> locks { 0 };
std::atomic<size_t> largest { 0 };
std::atomic<size_t> bytes { 0 };

void noteAllocation (size_t size) noexcept
{
    if (! counting)
        return;

    allocations.fetch_add (1, std::memory_order_relaxed);
    bytes.fetch_add (size, std::memory_order_relaxed);

    // A failed exchange loads the current maximum into seen, so the loop goes on only while size
    // is still larger: 64 against a stored 100 ends it without a write.
    for (auto seen = largest.load (std::memory_order_relaxed); size > seen;)
        if (largest.compare_exchange_weak (seen, size, std::memory_order_relaxed))
            break;
}

using LockFunction = int (*) (pthread_mutex_t*);

LockFunction realLock()
{
    // RTLD_NEXT finds the next definition in the search order, since a plain call would come back
    // to the replacement below.
    static const auto function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return function;
}
} // namespace

namespace AllocationCounter
{
Guard::Guard() { counting = true; }
// The flag holds no depth, so the end of an inner guard also stops the count of an outer one on
// the same thread.
Guard::~Guard() { counting = false; }

Counts counted() { return { allocations.load(), locks.load(), largest.load(), bytes.load() }; }

void clear()
{
    allocations = 0;
    locks = 0;
    largest = 0;
    bytes = 0;
}
} // namespace AllocationCounter

#if KESTRUNE_ADDRESS_SANITIZER
// The sanitizer's allocator must stay in place, so the count comes from its own hook, which it
// calls for every allocation of the process, shared libraries included.
namespace
{
void onAllocation (const volatile void*, size_t size) { noteAllocation (size); }
void onFree (const volatile void*) {}

[[maybe_unused]] const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree) != 0;
} // namespace
#else
extern "C"
{
void* malloc (size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    // Counted even when the block shrinks or stays in place.
    noteAllocation (size);
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation (size);
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12;
}
}
#endif

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
        locks.fetch_add (1, std::memory_order_relaxed);
    return realLock() (mutex);
}
