// draw_pool.cpp - a few threads that bring gauges' scaled pictures up to
// date side by side.  Each task is one gauge: its own-size picture, its
// scaled picture and its filter rows are its own, so tasks share nothing
// they write but the renderer's report lines and fonts (under the
// renderer's lock).  The threads are started the first time they are
// needed and wait between frames; a frame hands them a task count and a
// function, and the caller works on tasks too until none is left.
#include "host/draw/render_state.h"

#include <algorithm>
#include <system_error>

namespace panel {

namespace {

// Takes tasks until none is left.
void work_through(DrawPool& pool, int worker)
{
    for (;;) {
        const size_t task = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (task >= pool.tasks) return;
        pool.job(pool.context, task, worker);
    }
}

// A worker, started between rounds: `seen` is the round before its first.
void worker_loop(DrawPool* pool, int worker, uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            pool->wake.wait(lock, [&] { return pool->stop || pool->round != seen; });
            if (pool->stop) return;
            seen = pool->round;
        }
        work_through(*pool, worker);
        std::lock_guard<std::mutex> lock(pool->mutex);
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
    wake.notify_all();
    for (std::thread& t : threads) t.join();
}

void run_in_pool(DrawPool& pool, int workers, size_t tasks, DrawJob job, void* context)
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
        pool.tasks = tasks;
        pool.next.store(0, std::memory_order_relaxed);
        pool.busy = static_cast<int>(pool.threads.size());
        ++pool.round;
    }
    pool.wake.notify_all();
    work_through(pool, 0);
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.finished.wait(lock, [&] { return pool.busy == 0; });
}

}  // namespace panel
