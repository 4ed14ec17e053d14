// The pool of worker threads of the squarings, and the parts of a pass it hands out: worker w of
// W always takes the same range of indices, [count w / W, count (w + 1) / W), never the range of
// whoever is free first, so that every number of workers runs every operation on the same operands.
#pragma once

#include <cstdint>

// The calling thread and worker_count - 1 others, asleep between the parts of a squaring.
// use_threads(count) stops the pool and starts one of count workers (clamped to 1 ..
// most_threads; fewer where the system starts fewer, with a line on the error stream) and
// returns worker_count; use_threads(1) stops every thread. Every count gives the same bits: each
// pass is split by a fixed partition of its indices.
extern int worker_count;
const int most_threads = 1024;
int use_threads(int count);
// The processors this process may run on.
int cores_available();
// The workers that -t 0 asks for: one a core, at most most_default_threads. On the 15 cores
// measured, 15 workers took 0.2 to 1.1 times the time of one at n = 2^18 to 2^20, where 8 took a
// third to a fifth of it (every barrier waits for the slowest worker, and one that loses its
// core stalls all), and at 2^22 and 2^24 no more than 0.8 to 1 times the time of 8 (memory stops
// scaling there): more cores than 8 take an explicit count.
const int most_default_threads = 8;
int default_threads();
// Each stage keeps one worker per so many slots (from n = 2 * least on, the pass runs on two or
// more), the same for every stage: a worker left out of one stage of a squaring would fall
// asleep before the next, and its wake-up cost more than the stage saved. Below 2^14 slots a
// worker's part of a stage is a few microseconds, which the hand-over to it would eat up.
const int parallel_load_least = 1 << 14;
const int parallel_transform_least = 1 << 14;
const int parallel_release_least = 1 << 14;

// Runs run(body, w) on workers w = 0 .. workers - 1, the caller as worker 0, and returns when
// every one is done; needs 2 <= workers <= worker_count.
void run_on_workers(int workers, void (*run)(const void* body, int worker), const void* body);
// A cache line of worker w's own, for what it hands back, and for a pointer to what it shows
// the other workers of the part.
double& worker_value(int worker);
const void*& worker_shared(int worker);
// Worker w inside a part of `workers` workers: returns once every one of them has called it, so
// that what each wrote before is seen by all after. Every worker of the part calls it as often.
void wait_for_workers(int worker, int workers);

// Static, as the files built with ISA flags include this too and export only their entry points.
static inline int range_start(int count, int workers, int w)
{
    return int(int64_t(count) * w / workers);
}

// The workers a pass of `slots` slots keeps busy: one per least_slots slots, at most worker_count.
static inline int workers_for(int slots, int least_slots)
{
    const int most = slots / least_slots;
    return most < 1 ? 1 : most < worker_count ? most : worker_count;
}

// body(begin, end, w) for each worker w of `workers` and its range of [0, count).
template <class Body>
void parallel_ranges(int count, int workers, const Body& body)
{
    if (workers <= 1) {
        body(0, count, 0);
        return;
    }
    struct job {
        const Body* body;
        int count, workers;
    } const j = {&body, count, workers};
    run_on_workers(
        workers,
        [](const void* p, int w) {
            const job& k = *static_cast<const job*>(p);
            (*k.body)(range_start(k.count, k.workers, w), range_start(k.count, k.workers, w + 1), w);
        },
        &j);
}

// The largest of body(begin, end, w) over the workers; a maximum is exact in any order.
template <class Body>
double parallel_max(int count, int workers, const Body& body)
{
    if (workers <= 1)
        return body(0, count, 0);
    parallel_ranges(count, workers, [&](int begin, int end, int w) { worker_value(w) = body(begin, end, w); });
    double most = worker_value(0);
    for (int w = 1; w < workers; w++)
        most = worker_value(w) > most ? worker_value(w) : most;
    return most;
}
