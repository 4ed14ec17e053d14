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

#include "common.h"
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
// The arrivals at the barrier of this round, and the rounds passed.
static std::atomic<int> arrived{0};
static std::atomic<int> barrier_round{0};

// One cache line a worker, so that no two workers write the same line: what it hands back, what
// it shows the others, and the bell it sleeps on, which moves on at every change it may wait for.
struct alignas(64) worker_slot {
    double value;
    const void* shared;
    std::atomic<int> bell;
    std::atomic<int> asleep;
};
static worker_slot slots[most_threads];

// The parts of a squaring follow each other within microseconds, but a worker may wait for the
// slowest of the others for hundreds: a thread that waits looks again for about 340 us (with the
// pause that spares the core) before it sleeps, which a wake-up, a call into the system that then
// waits for the thread to be run again, would cost as much as. At n = 2^20 on 8 threads, looking
// for 34 us, the workers slept 80 times a squaring, which took 5.1 to 5.5 ms; for 340 us, about
// once a squaring, in 3.6 to 4.0 ms. Only a run of 2 or more threads waits busily, never longer
// than this.
static const int looks_before_sleep = 10000;

// Returns once changed() holds, for worker w. The sleeper marks itself asleep, reads its bell,
// then looks again; a waker changes the state, rings the bell, then reads the mark: in the one
// order of these operations either the waker sees the sleeper, or the sleeper sees the change.
template <class Changed>
static void wait_until(int w, const Changed& changed)
{
    for (int look = 0; look < looks_before_sleep; look++) {
        if (changed())
            return;
        __builtin_ia32_pause();
    }
    worker_slot& mine = slots[w];
    while (!changed()) {
        mine.asleep.store(1);
        const int rung = mine.bell.load();
        if (!changed())
            syscall(SYS_futex, reinterpret_cast<int*>(&mine.bell), FUTEX_WAIT_PRIVATE, rung, nullptr, nullptr, 0);
        mine.asleep.store(0);
    }
}

// After a change that worker w may wait for; only a sleeper costs a call into the system.
static void ring(int w)
{
    worker_slot& it = slots[w];
    it.bell.fetch_add(1);
    if (it.asleep.load() != 0)
        syscall(SYS_futex, reinterpret_cast<int*>(&it.bell), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// seen: the parts handed out before the worker started, which are not its own.
static void work(int worker, int64_t seen)
{
    for (;;) {
        wait_until(worker, [&] { return part.load(std::memory_order_acquire) != seen; });
        seen = part.load(std::memory_order_acquire);
        const int workers = int(seen & ((1 << workers_bits) - 1));
        if (workers == 0)
            return;
        if (worker >= workers)
            continue;
        part_of(part_body, worker);
        if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ring(0);
    }
}

// Hands out a new part for workers 0 .. workers - 1, or the stop for 0, and wakes those it is
// for: what was written before is seen by every worker that sees the part.
static void hand_out(int workers)
{
    const int64_t number = (part.load(std::memory_order_relaxed) >> workers_bits) + 1;
    part.store(number << workers_bits | workers);
    for (int w = 1; w < (workers == 0 ? worker_count : workers); w++)
        ring(w);
}

void run_on_workers(int workers, void (*run)(const void* body, int worker), const void* body)
{
    part_of = run;
    part_body = body;
    unfinished.store(workers - 1, std::memory_order_relaxed);
    hand_out(workers);
    run(body, 0);
    wait_until(0, [] { return unfinished.load(std::memory_order_acquire) == 0; });
}

double& worker_value(int worker)
{
    return slots[worker].value;
}

const void*& worker_shared(int worker)
{
    return slots[worker].shared;
}

void wait_for_workers(int worker, int workers)
{
    if (workers <= 1)
        return;
    // Read before the arrival, so that the round cannot pass before this worker is counted.
    const int round = barrier_round.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) == workers - 1) {
        arrived.store(0, std::memory_order_relaxed);
        barrier_round.fetch_add(1);
        for (int w = 0; w < workers; w++)
            if (w != worker)
                ring(w);
        return;
    }
    wait_until(worker, [=] { return barrier_round.load(std::memory_order_acquire) != round; });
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
        error_report_starts();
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

int default_threads()
{
    const int cores = cores_available();
    return cores < most_default_threads ? cores : most_default_threads;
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
