#!/usr/bin/env python3
"""Prints how many times faster the SIMD kernels are than each portable build, per family and shape.

Reads the JSON of `qvr_bench --benchmark_format=json` (medians where repetitions were run) on standard input.
"""
import json
import sys


def main():
    report = json.load(sys.stdin)
    times = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        family, level, shape = run["run_name"].split("/")[:3]
        times[(family, shape, level)] = run["real_time"]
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
