#!/usr/bin/env python3
"""Grows trees with sorvane (bench/growbench) on data with categorical
predictors, once with the categorical columns marked categorical and once
with the same columns passed as numeric, at 1 thread and at all cores, and
prints the median time and peak memory of each configuration.

Usage: compare_categorical.py --build BUILD_DIR [--n N] [--d D] [--cat C]
           [--levels L] [--min-levels M] [--splits S] [--reps R] [--tasks class,reg]
           [--threads 1,0] [--classes K] [--alg-cat A] [--max-levels-exact E]

The configurations run interleaved, one process each (so that the peak
resident size is that configuration's own), and the whole round is repeated
R times, so that a change of load on a shared machine falls on every
configuration alike. Threads 0 means all cores. The 1-minute load average is
read before each run; the table shows its range over the runs of the row.
"""
import argparse
import os
import re
import statistics
import subprocess


def run(args, task, threads, as_numeric):
    cmd = [os.path.join(args.build, "bench", "growbench"), "--task", task, "--n", str(args.n), "--d", str(args.d),
           "--cat", str(args.cat), "--levels", str(args.levels), "--splits", str(args.splits),
           "--threads", str(threads), "--classes", str(args.classes), "--alg-cat", str(args.alg_cat),
           "--max-levels-exact", str(args.max_levels_exact)]
    if args.min_levels:
        cmd += ["--min-levels", str(args.min_levels)]
    if as_numeric:
        cmd.append("--cat-as-numeric")
    env = dict(os.environ, CALVORA_MODULE_PATH=os.path.join(args.build, "modules"))
    load = os.getloadavg()[0]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout
    fields = dict(re.findall(r"(\w+)=(\S+)", out))
    return {"seconds": float(fields["seconds"]), "peak_mb": float(fields["peak_mb"]), "nodes": int(fields["nodes"]),
            "cat_splits": int(fields["cat_splits"]), "levels": fields["levels"], "load": load}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--n", type=int, default=1000000)
    ap.add_argument("--d", type=int, default=10)
    ap.add_argument("--cat", type=int, default=10)
    ap.add_argument("--levels", type=int, default=30)
    ap.add_argument("--min-levels", type=int, default=0, help="0: growbench's default, min(8, levels)")
    ap.add_argument("--splits", type=int, default=200, help="0 grows fully")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--tasks", default="class,reg")
    ap.add_argument("--threads", default="1,0", help="comma-separated thread counts; 0 is all cores")
    ap.add_argument("--classes", type=int, default=3)
    ap.add_argument("--alg-cat", type=int, default=0)
    ap.add_argument("--max-levels-exact", type=int, default=10)
    args = ap.parse_args()

    configs = [(task, int(t), as_numeric) for task in args.tasks.split(",") for t in args.threads.split(",")
               for as_numeric in (False, True)]
    results = {c: [] for c in configs}
    for rep in range(args.reps):
        for c in configs:
            r = run(args, *c)
            results[c].append(r)
            print(f"# rep {rep + 1} {c[0]} threads={c[1] or 'all'} as={'numeric' if c[2] else 'categorical'} "
                  f"seconds={r['seconds']:.2f} peak_mb={r['peak_mb']:.0f} load={r['load']:.1f}", flush=True)

    print(f"n={args.n} d={args.d} cat={args.cat} levels={results[configs[0]][0]['levels']} "
          f"splits={args.splits or 'full'} reps={args.reps} nproc={os.cpu_count()}")
    print(f"{'task':5} {'threads':>7} {'columns as':>11} | {'median s':>8} {'runs s':>20} | {'peak MB':>7} | "
          f"{'nodes':>7} {'cat splits':>10} | {'load':>9} | {'cat/num s':>9}")
    for c in configs:
        rs = results[c]
        med = statistics.median(r["seconds"] for r in rs)
        peak = statistics.median(r["peak_mb"] for r in rs)
        runs = " ".join(f"{r['seconds']:.2f}" for r in rs)
        loads = [r["load"] for r in rs]
        ratio = ""
        if c[2]:
            cat_med = statistics.median(r["seconds"] for r in results[(c[0], c[1], False)])
            ratio = f"{cat_med / med:.2f}"
        print(f"{c[0]:5} {c[1] or 'all':>7} {'numeric' if c[2] else 'categorical':>11} | {med:>8.2f} {runs:>20} | "
              f"{peak:>7.0f} | {rs[0]['nodes']:>7} {rs[0]['cat_splits']:>10} | "
              f"{min(loads):>4.1f}-{max(loads):<4.1f} | {ratio:>9}", flush=True)


if __name__ == "__main__":
    main()
