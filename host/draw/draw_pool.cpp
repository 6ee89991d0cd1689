// draw_pool.cpp - a few threads that bring gauges' scaled pictures up to
// date side by side.  Each task is one gauge: its own-size picture, its
// scaled picture and its filter rows are its own, so tasks share nothing
// they write but the renderer's report lines and fonts (under the
// renderer's lock).  The threads are started the first time they are
// needed and wait between frames; a frame hands them a task count and a
// function, and the caller works on tasks too until none is left.  A round
// may also be opened before its tasks are all known: the threads take
// tasks as the caller hands them over, until it closes the round.
#include "host/draw/render_state.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panel {

namespace {

// Takes tasks until none is left: those handed over so far, and, while the
// round is open, those the caller hands over meanwhile.
void work_through(DrawPool& pool, int worker)
{
    for (unsigned waits = 1;;) {
        size_t task = pool.next.load(std::memory_order_relaxed);
        if (task < pool.handed.load(std::memory_order_acquire)) {
            if (pool.next.compare_exchange_weak(task, task + 1, std::memory_order_relaxed))
                pool.job(pool.context, task, worker);
            continue;
        }
        // Closed after the last hand-over: what it handed is seen now.
        if (pool.closed.load(std::memory_order_acquire) &&
            pool.next.load(std::memory_order_relaxed) >= pool.handed.load(std::memory_order_acquire))
            return;
#if defined(__SSE2__)
        _mm_pause();
#endif
        // The caller is still working out what to hand over; it may need
        // this processor on a busy machine.
        if ((waits++ & 15) == 0) std::this_thread::yield();
    }
}

// Waits up to kSpin for `done`, without sleeping: the rounds of one frame
// follow each other within tens of microseconds, and waking a sleeping
// thread can take longer than that on a busy machine.
constexpr auto kSpin = std::chrono::microseconds(200);

template <class Done>
void spin_for(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1; !done(); ++i) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        // On a machine with more to run than processors, the thread being
        // waited for may be the one that needs this processor.
        if ((i & 15) == 0) std::this_thread::yield();
        if ((i & 63) == 0 && std::chrono::steady_clock::now() > until) return;
    }
}

// A worker, started between rounds: `seen` is the round before its first.
void worker_loop(DrawPool* pool, int worker, uint64_t seen)
{
    for (;;) {
        spin_for([&] { return pool->round_seen.load(std::memory_order_acquire) != seen; });
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            pool->wake.wait(lock, [&] { return pool->stop || pool->round != seen; });
            if (pool->stop) return;
            seen = pool->round;
        }
        work_through(*pool, worker);
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->busy_seen.store(pool->busy - 1, std::memory_order_release);
        if (--pool->busy == 0) pool->finished.notify_one();
    }
}

}  // namespace

DrawPool::~DrawPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    // A round left open (a frame that did not end) ends with what it has.
    closed.store(true, std::memory_order_release);
    wake.notify_all();
    for (std::thread& t : threads) t.join();
}

void open_pool_round(DrawPool& pool, int workers, DrawJob job, void* context)
{
    workers = std::clamp(workers, 1, kDrawWorkers);
    // Threads that cannot be started leave the work to those that are.
    while (static_cast<int>(pool.threads.size()) + 1 < workers) {
        try {
            pool.threads.emplace_back(worker_loop, &pool, static_cast<int>(pool.threads.size()) + 1, pool.round);
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.job = job;
        pool.context = context;
        pool.handed.store(0, std::memory_order_relaxed);
        pool.closed.store(false, std::memory_order_relaxed);
        pool.next.store(0, std::memory_order_relaxed);
        pool.busy = static_cast<int>(pool.threads.size());
        pool.busy_seen.store(pool.busy, std::memory_order_relaxed);
        ++pool.round;
        pool.round_seen.store(pool.round, std::memory_order_release);
    }
    pool.wake.notify_all();
}

void hand_to_pool(DrawPool& pool, size_t tasks) { pool.handed.store(tasks, std::memory_order_release); }

void close_pool_round(DrawPool& pool)
{
    pool.closed.store(true, std::memory_order_release);
    work_through(pool, 0);
    spin_for([&] { return pool.busy_seen.load(std::memory_order_acquire) == 0; });
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.finished.wait(lock, [&] { return pool.busy == 0; });
}

void run_in_pool(DrawPool& pool, int workers, size_t tasks, DrawJob job, void* context)
{
    open_pool_round(pool, workers, job, context);
    hand_to_pool(pool, tasks);
    close_pool_round(pool);
}

}  // namespace panel
