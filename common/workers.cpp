// The pool of worker threads: started once, each part of a pass handed to the same workers in the
// same way every time, and asleep when no part comes for a while.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

#include "tarvic.h"
#include "workers.h"

int worker_count = 1;

// The threads of workers 1 .. worker_count - 1; the caller is worker 0.
static std::thread* pool;
// The part: written by the caller before part moves on, read by its workers after they see it move.
static void (*part_of)(const void* body, int worker);
static const void* part_body;
// The parts handed out, counted from bit 11 up, and the workers of the last one in the bits below
// (2 to most_threads, or 0 for the stop): one word, so that a worker left out of a part, which is
// not waited for, never reads what belongs to the next; 64 bits, so that the count never comes
// round to one a sleeping worker saw.
static std::atomic<int64_t> part{0};
static const int workers_bits = 11;
static_assert(most_threads < 1 << workers_bits, "the workers of a part fit their bits");
static std::atomic<int> unfinished{0};  // workers of the part still at it
// Moves on at every change that a thread may wait for; the sleepers sleep on it.
static std::atomic<int> bell{0};
static std::atomic<int> sleepers{0};

// The parts of a squaring follow each other within microseconds, far less than a sleep and a
// wake-up take: a thread that waits looks again for about that long (with the pause that lets
// the other thread of its core run) before it sleeps. So only a run of 2 or more threads waits
// busily, and never longer than this between two parts.
static const int looks_before_sleep = 1000;

// Returns once changed() holds. A sleeper is counted, then reads the bell, then looks again; a
// waker changes the state, rings the bell, then reads the count: in the one order of these
// operations either the waker sees the sleeper, or the sleeper sees the change.
template <class Changed>
static void wait_until(const Changed& changed)
{
    for (int look = 0; look < looks_before_sleep; look++) {
        if (changed())
            return;
        __builtin_ia32_pause();
    }
    while (!changed()) {
        sleepers.fetch_add(1);
        const int rung = bell.load();
        if (!changed())
            syscall(SYS_futex, reinterpret_cast<int*>(&bell), FUTEX_WAIT_PRIVATE, rung, nullptr, nullptr, 0);
        sleepers.fetch_sub(1);
    }
}

// After a change that a thread may wait for.
static void ring()
{
    bell.fetch_add(1);
    if (sleepers.load() != 0)
        syscall(SYS_futex, reinterpret_cast<int*>(&bell), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// seen: the parts handed out before the worker started, which are not its own.
static void work(int worker, int64_t seen)
{
    for (;;) {
        wait_until([&] { return part.load(std::memory_order_acquire) != seen; });
        seen = part.load(std::memory_order_acquire);
        const int workers = int(seen & ((1 << workers_bits) - 1));
        if (workers == 0)
            return;
        if (worker >= workers)
            continue;
        part_of(part_body, worker);
        if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ring();
    }
}

// Hands out a new part for workers 0 .. workers - 1, or the stop for 0: what was written before
// is seen by every worker that sees the part.
static void hand_out(int workers)
{
    const int64_t number = (part.load(std::memory_order_relaxed) >> workers_bits) + 1;
    part.store(number << workers_bits | workers);
    ring();
}

void run_on_workers(int workers, void (*run)(const void* body, int worker), const void* body)
{
    part_of = run;
    part_body = body;
    unfinished.store(workers - 1, std::memory_order_relaxed);
    hand_out(workers);
    run(body, 0);
    wait_until([] { return unfinished.load(std::memory_order_acquire) == 0; });
}

// One cache line a worker, so that no two workers write the same line.
struct alignas(64) worker_slot {
    double value;
    const void* shared;
};
static worker_slot slots[most_threads];

double& worker_value(int worker)
{
    return slots[worker].value;
}

const void*& worker_shared(int worker)
{
    return slots[worker].shared;
}

// The arrivals at the barrier of this round, and the rounds passed.
static std::atomic<int> arrived{0};
static std::atomic<int> barrier_round{0};

void wait_for_workers(int workers)
{
    if (workers <= 1)
        return;
    // Read before the arrival, so that the round cannot pass before this worker is counted.
    const int round = barrier_round.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) == workers - 1) {
        arrived.store(0, std::memory_order_relaxed);
        barrier_round.fetch_add(1);
        ring();
        return;
    }
    wait_until([=] { return barrier_round.load(std::memory_order_acquire) != round; });
}

static void stop_workers()
{
    if (pool == nullptr)
        return;
    hand_out(0);
    for (int w = 1; w < worker_count; w++)
        pool[w - 1].join();
    delete[] pool;
    pool = nullptr;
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
    if (count == 1)
        return 1;
    pool = new std::thread[size_t(count - 1)];
    // The workers start with every signal blocked, so that the calling thread takes them all,
    // as it did without workers.
    sigset_t every, before;
    sigfillset(&every);
    pthread_sigmask(SIG_SETMASK, &every, &before);
    int started = 1;
    try {
        for (; started < count; started++)
            pool[started - 1] = std::thread(work, started, part.load());
    } catch (const std::system_error& fault) {
        erase_status_line();
        fprintf(stderr, "tarvic: %d threads started of %d: %s\n", started, count, fault.what());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
