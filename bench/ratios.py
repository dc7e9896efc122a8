#!/usr/bin/env python3
"""Prints how many times faster the SIMD kernels are than each portable build, per family and shape.

Reads the JSON of `qvr_bench --benchmark_format=json` on standard input. Where repetitions were run, each
benchmark counts with its fastest repetition, the one least disturbed by other work on the machine; run them
without --benchmark_report_aggregates_only.
"""
import json
import sys


def main():
    report = json.load(sys.stdin)
    times = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        family, level, shape = run["run_name"].split("/")[:3]
        key = (family, shape, level)
        times[key] = min(times.get(key, run["cpu_time"]), run["cpu_time"])
    rows = sorted({(family, shape) for family, shape, _ in times})
    print(f"{'family':<22} {'shape':<22} {'simd ns':>9} {'vs unvectorised':>16} {'vs portable':>12}")
    for family, shape in rows:
        simd = times.get((family, shape, "simd"))
        if simd is None:
            continue
        cells = []
        for level in ("unvectorised", "portable"):
            other = times.get((family, shape, level))
            cells.append(f"{other / simd:.1f}x" if other else "-")
        print(f"{family:<22} {shape:<22} {simd:>9.1f} {cells[0]:>16} {cells[1]:>12}")


if __name__ == "__main__":
    main()
