"""What bench/compare and bench/plot both read from a Google Benchmark JSON report: the units of
its times and the median of each benchmark named FAMILY/n/... (or FAMILY/n/workers/...)"""
import statistics

# Seconds in each time unit of a report.
SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def key_of(entry):
    """(SERIES, n) of an entry named FAMILY/n/..., None for any other. The numbers after n (the
    workers of FAMILY/n/workers/real_time) belong to the series, FAMILY/workers: each worker count
    is a series of its own, not one more run of FAMILY at n."""
    words = entry.get("run_name", entry["name"]).split("/")
    if len(words) < 2 or not words[1].isdigit():
        return None
    arguments = []
    for word in words[2:]:
        if not word.isdigit():
            break
        arguments.append(word)
    return "/".join([words[0]] + arguments), int(words[1])


def medians(benchmarks, field, single_runs):
    """{(SERIES, n): seconds} in the time field given ("real_time" or "cpu_time"), in order: the
    median aggregate of each benchmark or, with single_runs, the median of its single runs where
    the report has no median for it. Entries that report an error are left out."""
    found = {}
    runs = {}
    for entry in benchmarks:
        if entry.get("error_occurred"):
            continue
        key = key_of(entry)
        if key is None:
            continue
        seconds = entry[field] * SECONDS[entry.get("time_unit", "ns")]
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                found[key] = seconds
        elif single_runs:
            runs.setdefault(key, []).append(seconds)
    for key, times in runs.items():
        found.setdefault(key, statistics.median(times))
    return dict(sorted(found.items()))
