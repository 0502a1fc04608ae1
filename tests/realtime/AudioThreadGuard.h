#pragma once

#include <cstdint>

// Counts heap allocations, heap releases and mutex locks made by the calling thread while a
// RealtimeScope is open. The counting comes from malloc, calloc, realloc, free, the global
// operator new and delete, and pthread_mutex_lock, pthread_mutex_trylock and the read-write lock
// calls, all interposed in the test program (AudioThreadGuard.cpp). Other threads are not counted.
namespace AudioThreadGuard
{
struct Counts
{
    std::uint64_t allocations = 0;
    std::uint64_t releases = 0;
    std::uint64_t locks = 0;

    bool clean() const noexcept { return allocations == 0 && releases == 0 && locks == 0; }
};

// Counting is on for the calling thread between construction and destruction; counts() reads what
// was counted so far. Scopes do not nest.
class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();

    Counts counts() const noexcept;

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;
};
} // namespace AudioThreadGuard
