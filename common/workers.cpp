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
// not waited for, never reads what belongs to the next.
static std::atomic<int> part{0};
static const int workers_bits = 11;
static_assert(most_threads < 1 << workers_bits, "the workers of a part fit their bits");
static std::atomic<int> unfinished{0};  // workers of the part still at it
static std::atomic<int> sleepers{0};     // threads asleep on part or unfinished

// The parts of a squaring follow each other within microseconds, far less than a sleep and a
// wake-up take: a thread that waits looks again for about that long (with the pause that lets
// the other thread of its core run) before it sleeps. So only a run of 2 or more threads waits
// busily, and never longer than this between two parts.
static const int looks_before_sleep = 1000;

static void futex_wait(std::atomic<int>* word, int value)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

static void futex_wake(std::atomic<int>* word)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Returns once *word is no longer value. The sleeper is counted before its last look, and the
// waker looks at the count after its change, both in one total order: one of them sees the other.
static void wait_while(std::atomic<int>& word, int value)
{
    for (int look = 0; look < looks_before_sleep; look++) {
        if (word.load(std::memory_order_acquire) != value)
            return;
        __builtin_ia32_pause();
    }
    while (word.load(std::memory_order_acquire) == value) {
        sleepers.fetch_add(1);
        if (word.load() == value)
            futex_wait(&word, value);
        sleepers.fetch_sub(1);
    }
}

static void wake_sleepers(std::atomic<int>& word)
{
    if (sleepers.load() != 0)
        futex_wake(&word);
}

// seen: the parts handed out before the worker started, which are not its own.
static void work(int worker, int seen)
{
    for (;;) {
        wait_while(part, seen);
        seen = part.load(std::memory_order_acquire);
        const int workers = seen & ((1 << workers_bits) - 1);
        if (workers == 0)
            return;
        if (worker >= workers)
            continue;
        part_of(part_body, worker);
        if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
            wake_sleepers(unfinished);
    }
}

// Hands out a new part for workers 0 .. workers - 1, or the stop for 0: what was written before
// is seen by every worker that sees the part.
static void hand_out(int workers)
{
    const int number = (part.load(std::memory_order_relaxed) >> workers_bits) + 1;
    part.store(int(unsigned(number) << workers_bits & INT_MAX) | workers);
    wake_sleepers(part);
}

void run_on_workers(int workers, void (*run)(const void* body, int worker), const void* body)
{
    part_of = run;
    part_body = body;
    unfinished.store(workers - 1, std::memory_order_relaxed);
    hand_out(workers);
    run(body, 0);
    for (int left = unfinished.load(std::memory_order_acquire); left != 0;
         left = unfinished.load(std::memory_order_acquire))
        wait_while(unfinished, left);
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
        wake_sleepers(barrier_round);
        return;
    }
    wait_while(barrier_round, round);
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
