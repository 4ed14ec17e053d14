// The pool of worker threads: started once, asleep between parts, each part handed to the same
// workers in the same way every time.
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "tarvic.h"
#include "workers.h"

int worker_count = 1;

// The threads of workers 1 .. worker_count - 1; the caller is worker 0.
static std::thread* pool;
static std::mutex lock;
static std::condition_variable wake;     // a new part, or the stop
static std::condition_variable settled;  // the last worker of a part is done
static unsigned part_number;             // counts the parts handed out
static int part_workers;                 // workers 1 .. part_workers - 1 take the part
static int unfinished;                   // of those, the workers still at it
static bool stopping;
static void (*part_of)(const void* body, int worker);
static const void* part_body;

// One cache line a worker, so that no two workers write the same line.
struct alignas(64) worker_slot {
    double value;
};
static worker_slot* slots;

// seen: the parts handed out before the worker started, which are not its own.
static void work(int worker, unsigned seen)
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return stopping || part_number != seen; });
        if (stopping)
            return;
        seen = part_number;
        if (worker >= part_workers)
            continue;
        hold.unlock();
        part_of(part_body, worker);
        hold.lock();
        if (--unfinished == 0)
            settled.notify_one();
    }
}

void run_on_workers(int workers, void (*part)(const void* body, int worker), const void* body)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        part_of = part;
        part_body = body;
        part_workers = workers;
        unfinished = workers - 1;
        part_number++;
    }
    wake.notify_all();
    part(body, 0);
    std::unique_lock<std::mutex> hold(lock);
    settled.wait(hold, [] { return unfinished == 0; });
}

double& worker_value(int worker)
{
    return slots[worker].value;
}

static void stop_workers()
{
    if (pool == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    for (int w = 1; w < worker_count; w++)
        pool[w - 1].join();
    delete[] pool;
    pool = nullptr;
    stopping = false;
    worker_count = 1;
}

int use_threads(int count)
{
    if (count < 1)
        count = 1;
    if (count > most_threads)
        count = most_threads;
    if (count == worker_count)
        return worker_count;
    stop_workers();
    if (slots == nullptr)
        slots = new worker_slot[most_threads];
    if (count == 1)
        return 1;
    pool = new std::thread[size_t(count - 1)];
    int started = 1;
    try {
        for (; started < count; started++)
            pool[started - 1] = std::thread(work, started, part_number);
    } catch (const std::system_error& fault) {
        erase_status_line();
        fprintf(stderr, "tarvic: %d threads started of %d: %s\n", started, count, fault.what());
    }
    worker_count = started;
    if (started == 1) {
        delete[] pool;
        pool = nullptr;
    }
    return worker_count;
}

int cores_available()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : count;
}
