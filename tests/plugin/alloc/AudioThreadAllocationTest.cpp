/*
 * Replaces the C allocation functions and every global operator new and delete with versions that
 * forward to the C library's __libc_ entry points. The pthread mutex and rwlock acquire calls are
 * replaced with versions that forward to the next definition found through dlsym. Each replacement
 * bumps a global atomic counter, but only while the calling thread's thread_local flag is set.
 * CountedRegion snapshots the counters and raises the flag for its lifetime, and processCounted
 * wraps a single processBlock call in one region. The tests check for zero counts across a grid of
 * configurations, exactly one growth allocation for an oversized block, and that the instrument
 * sees a vector growing and a mutex lock at all.
 */
#include "plugin/ParameterIDs.h"
#include "plugin/ProcessorHarness.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

// After prepareToPlay the audio thread must neither allocate nor take a lock: this program
// replaces the global allocation functions and the mutex calls with counting ones, and counts
// what processBlock does across sample rates, block sizes, layouts, presets and state changes.
// Presets, saved states and parameter changes are applied between blocks, outside the count,
// the way a host applies them on its message thread.

//==============================================================================
// Counting replacements. Only calls made on a thread that is inside a counted region count.
extern "C" void* __libc_malloc (size_t);
// These __libc_ entry points reach the allocator without going through the public names replaced
// below, so the replacements never call themselves.
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Because the flag is thread_local, allocations on other threads never count, even while a region
// is open on this one.
thread_local bool counting = false;
// The counters are atomic because any thread may call the replacements. Relaxed ordering is
// enough, since they are only totals read back on the same thread.
std::atomic<long> allocations { 0 };
std::atomic<long> locks { 0 };

void noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void noteLock() noexcept
{
    if (counting)
        locks.fetch_add (1, std::memory_order_relaxed);
}

void* allocateOrThrow (size_t size)
{
    noteAllocation();
    // A zero-byte request is raised to 1, so operator new gets a distinct pointer instead of the
    // null that malloc(0) may give, which would throw.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    noteAllocation();
    // The alignment enum is converted to its numeric value for memalign, and a size of 0 is raised
    // to 1 as in the unaligned path.
    if (void* p = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

/** The C library's own function of that name, which the replacement forwards to. */
template <typename Function>
Function next (const char* name) noexcept
{
    // RTLD_NEXT looks past this program's definition, so the result is the library's function
    // rather than the replacement.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

} // namespace

extern "C" void* malloc (size_t size)
{
    noteAllocation();
    // Forwarding to __libc_malloc rather than malloc avoids calling this same function again.
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

extern "C" void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    // aligned_alloc is served by memalign, whose memory __libc_free can release like the rest.
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    // posix_memalign reports failure through its return value, so a null result becomes ENOMEM.
    return *result != nullptr ? 0 : ENOMEM;
}

// Releases are not counted; only acquiring memory counts.
extern "C" void free (void* p) { __libc_free (p); }

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
// The nothrow forms return the raw result, so a failed allocation gives null here instead of
// throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
// Every delete form goes to __libc_free, because every allocation above came from a __libc_
// function.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }

// Each resolves the real function on first use; the loader's own locking does not come
// back through these.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    // The count is taken before forwarding, so the call counts whatever the real function returns.
    noteLock();
    return real (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    // A trylock counts even when the mutex is busy and the call returns at once.
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    noteLock();
    return real (mutex);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    // Both reader and writer acquisitions count. Unlock calls are not replaced, so each lock taken
    // counts once.
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    noteLock();
    return real (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    noteLock();
    return real (lock);
}

//==============================================================================
namespace squalion::test
{
namespace
{
    /** Counts the allocations and lock calls of this thread while it lives. */
    struct CountedRegion
    {
        // The counters are snapshotted before the flag is raised, so nothing this constructor does
        // is included.
        CountedRegion()
        {
            allocationsBefore = allocations.load();
            locksBefore = locks.load();
            counting = true;
        }

        // The flag is cleared on destruction, so the differences must be read while the region is
        // still alive.
        ~CountedRegion() { counting = false; }

        // The difference is taken against the snapshot. Other threads cannot add to it, because
        // their flag stays false.
        long newAllocations() const { return allocations.load() - allocationsBefore; }
        long newLocks() const { return locks.load() - locksBefore; }

        long allocationsBefore = 0;
        long locksBefore = 0;
    };

    struct Counts
    {
        long allocations = 0;
        long locks = 0;
        long blocks = 0;
    };

    /** processBlock inside a counted region. */
    void processCounted (PluginProcessor& processor, juce::AudioBuffer<float>& buffer, Counts& counts)
    {
        // The MIDI buffer is built before the region opens, so its construction is not charged to
        // processBlock.
        juce::MidiBuffer midi;
        long newAllocations = 0;
        long newLocks = 0;
        {
            const CountedRegion region;
            processor.processBlock (buffer, midi);
            // Both differences are read inside the region's scope. The totals are updated after it
            // closes, outside any counting.
            newAllocations = region.newAllocations();
            newLocks = region.newLocks();
        }
        counts.allocations += newAllocations;
        counts.locks += newLocks;
        ++counts.blocks;
    }

    // The state goes through a second processor, so the result differs from this processor's state
    // only in the one parameter set here.
    juce::MemoryBlock savedStateWith (PluginProcessor& processor, const char* identifier, float value)
    {
        PluginProcessor other;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        other.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        setParameter (other, identifier, value);
        juce::MemoryBlock changed;
        other.getStateInformation (changed);
        return changed;
    }

    struct RunCase
    {
        double sampleRate;
        int blockSize;
        int inputs, outputs;
    };

    // The grid covers 44.1 to 192 kHz, power-of-two block sizes from 16 to 2048 plus the odd size
    // 441, and 1-in-1-out, 1-in-2-out and 2-in-2-out layouts.
    const RunCase runCases[] = {
        { 44100.0, 16, 1, 1 },
        { 44100.0, 64, 1, 1 },
        { 44100.0, 256, 1, 2 },
        { 44100.0, 1024, 2, 2 },
        { 48000.0, 16, 2, 2 },
        { 48000.0, 64, 1, 2 },
        { 48000.0, 441, 1, 1 },
        { 48000.0, 1024, 1, 1 },
        { 96000.0, 32, 1, 1 },
        { 96000.0, 128, 2, 2 },
        { 96000.0, 512, 1, 2 },
        { 192000.0, 2048, 1, 1 },
    };

    std::string describe (const RunCase& c)
    {
        // For example, the seventh case reads "48000 Hz, blocks of 441, 1 in, 1 out".
        return std::to_string (static_cast<int> (c.sampleRate)) + " Hz, blocks of " + std::to_string (c.blockSize) + ", "
               + std::to_string (c.inputs) + " in, " + std::to_string (c.outputs) + " out";
    }

    /** A phrase in which notes lock, bloom, sustain, decay and get killed by new picks. */
    std::vector<float> phrase (double sampleRate)
    {
        PluckedNote first { 0.02, 110.0, 4.0, 0.4f };
        PluckedNote second { 1.0, 146.83, 3.0, 0.35f };
        // The second note gets a 200-cent bend starting 1.5 seconds in.
        second.bendAtSeconds = 1.5;
        second.bendCents = 200.0;
        PluckedNote third { 2.0, 82.41, 0.2, 0.4f };
        return renderNotes ({ first, second, third }, sampleRate, 2.8);
    }

    TEST (AudioThread, ProcessBlockNeitherAllocatesNorLocksAtAnyRateBlockSizeLayoutPresetOrState)
    {
        for (const auto& c : runCases)
        {
            SCOPED_TRACE (describe (c));
            PluginProcessor processor;
            // The layout is set before prepareToPlay, so the preparation sizes everything for the
            // final channel counts.
            ASSERT_TRUE (setLayout (processor, c.inputs, c.outputs)) << "bus layout";
            processor.prepareToPlay (c.sampleRate, c.blockSize);

            const auto input = phrase (c.sampleRate);
            // The buffer gets as many channels as the wider bus, and every channel receives the
            // same mono input.
            const int channels = std::max (c.inputs, c.outputs);
            juce::AudioBuffer<float> buffer (channels, c.blockSize);
            // Only whole blocks are used and any remainder is dropped: for example, 1000 samples
            // in blocks of 441 give 2 blocks.
            const auto numBlocks = input.size() / static_cast<size_t> (c.blockSize);
            // The alternative state is built once, before any counting, from the freshly prepared
            // processor with mix set to 0.8.
            const auto additiveState = savedStateWith (processor, plugin::ids::mix, 0.8f);
            Counts counts;

            for (size_t block = 0; block < numBlocks; ++block)
            {
                // Between blocks, as a host's message thread would: programs, saved states,
                // automation, and a short block now and then.
                const auto step = block % 97;
                // Programs 0 to 4 are visited in turn, one per cycle.
                if (step == 10)
                    processor.setCurrentProgram (static_cast<int> ((block / 97) % 5));
                else if (step == 40)
                    processor.setStateInformation (additiveState.getData(), static_cast<int> (additiveState.getSize()));
                else if (step == 60)
                    setParameter (processor, plugin::ids::harmonicMode, static_cast<float> ((block / 97) % 4));
                else if (step == 70)
                    setParameter (processor, plugin::ids::outputGain, -6.0f);

                // Step 80 gives a block a third of the announced size (64 gives 21), and step 81
                // gives an empty block. Every other step uses the full announced size.
                const int n = step == 80 ? c.blockSize / 3 : (step == 81 ? 0 : c.blockSize);
                // With the last argument set to true, shrinking and regrowing the buffer reuses
                // its existing storage. This happens outside the counted region in any case.
                buffer.setSize (channels, n, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, input[block * static_cast<size_t> (c.blockSize) + static_cast<size_t> (i)]);

                processCounted (processor, buffer, counts);
            }

            // More than 100 blocks guarantees that the first cycle of events, up to step 81, has
            // run at least once.
            EXPECT_GT (counts.blocks, 100) << "blocks processed";
            EXPECT_EQ (counts.allocations, 0) << "allocations inside processBlock over " << counts.blocks << " blocks";
            EXPECT_EQ (counts.locks, 0) << "mutex and rwlock calls inside processBlock over " << counts.blocks << " blocks";
        }
    }

    TEST (AudioThread, OnlyTheFirstBlockLongerThanAnnouncedAllocatesAndOnlyOnce)
    {
        PluginProcessor processor;
        // The processor is told to expect 64-sample blocks, but every block below holds 256
        // samples.
        processor.prepareToPlay (48000.0, 64);
        const auto input = phrase (48000.0);
        juce::AudioBuffer<float> buffer (1, 256);
        Counts first, later;

        for (int block = 0; block < 60; ++block)
        {
            buffer.copyFrom (0, 0, input.data() + block * 256, 256);
            // The first block's counts are kept apart from the rest, so the one expected growth is
            // checked separately from the blocks that follow it.
            processCounted (processor, buffer, block == 0 ? first : later);
        }

        // The processor grows its block buffers once; seeing that one also shows that the counters
        // reach the allocations made inside processBlock.
        EXPECT_EQ (first.allocations, 1) << "allocations when the first 256-sample block follows an announced 64";
        EXPECT_EQ (later.allocations, 0) << "allocations in the 256-sample blocks after the first";
        EXPECT_EQ (first.locks + later.locks, 0) << "lock calls";
    }

    TEST (AudioThread, TheCountersSeeAllocationsAndLocksInACountedRegion)
    {
        // The instrument itself: a vector growing and a mutex taken inside the region count.
        Counts counts;
        {
            // Nothing from the plugin runs here. Only the instrument itself is being checked.
            const CountedRegion region;
            std::vector<float> grown;
            grown.resize (1000);
            std::mutex mutex;
            mutex.lock();
            mutex.unlock();
            counts.allocations = region.newAllocations();
            counts.locks = region.newLocks();
        }
        // These are GE rather than EQ checks, because the library may make more than one call for
        // a single resize or lock.
        EXPECT_GE (counts.allocations, 1) << "a vector growing inside the region";
        EXPECT_GE (counts.locks, 1) << "a std::mutex locked inside the region";
    }

} // namespace
} // namespace squalion::test
