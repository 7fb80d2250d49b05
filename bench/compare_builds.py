#!/usr/bin/env python3
"""Times two builds of sorvane side by side on the same configurations, runs
of the two alternating, and prints a markdown table: the best of the repeats
of each (the call as compare_sklearn.py times it, one output array), their
ratio, and whether the two grew the same tree (a checksum of all 20 arrays,
from one more run of each that is not timed).

Usage: compare_builds.py --base BUILD_DIR --new BUILD_DIR [--groups base,distinct]
           [--quick] [--sizes NxD,...] [--threads T] [--repeat R] [--distinct LIST]

Groups are those of compare_sklearn.py's matrix (base: uniform predictors;
distinct: few distinct values), plus:
  categorical  10^6 rows, 10 numeric and 10 categorical predictors (8 to 30
               levels), 200 splits: the columns as categorical, then as numeric
  missing      2 x 10^6 rows x 20 predictors, 3 classes, 2% missing, full
               growth, without surrogates and with 3
--threads is the threads of every run (default 1; 0: all cores). Lines
starting with '#' give each run's output.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_sklearn import growbench_cmd, log, parse_sizes, table, uptime  # noqa: E402


def run(build, task, n, d, splits, threads, extra, checksum=False):
    cmd = growbench_cmd(build, task, n, d, splits, threads, list(extra) + (["--checksum"] if checksum else []))
    env = dict(os.environ, CALVORA_MODULE_PATH=os.path.join(build, "modules"))
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        log(f"{build}: failed: {(p.stderr.strip().splitlines() or ['(no message)'])[-1]}")
        return None
    log(f"{build}: {' '.join(cmd[1:])}: {p.stdout.strip()}")
    fields = dict(re.findall(r"(\w+)=(\S+)", p.stdout))
    return float(fields["seconds"]), fields.get("checksum")


def configs(args):
    sizes = parse_sizes(args.sizes) if args.sizes else [(100000, 10), (100000, 50)] if args.quick else \
        [(100000, 10), (100000, 50), (1000000, 10), (1000000, 50)]
    for g in args.groups.split(","):
        if g in ("base", "distinct"):
            extra = ["--distinct", args.distinct] if g == "distinct" else []
            for n, d in sizes:
                for task in ("class", "reg"):
                    for splits in (0, 1000):
                        yield g, task, n, d, splits, extra
        elif g == "categorical":
            for task in ("class", "reg"):
                for numeric in (False, True):
                    yield (g + (" as numeric" if numeric else ""), task, 1000000, 10, 200,
                           ["--cat", "10"] + (["--cat-as-numeric"] if numeric else []))
        elif g == "missing":
            for surrogates in (0, 3):
                yield (f"missing, {surrogates} surrogates", "class", 2000000, 20, 0,
                       ["--classes", "3", "--missing", "0.02", "--surrogates", str(surrogates)])
        else:
            sys.exit(f"unknown group {g}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--base", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--groups", default="base,distinct")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--sizes")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--distinct", default="10,2")
    args = ap.parse_args()
    uptime("before")
    rows = []
    for group, task, n, d, splits, extra in configs(args):
        best = {args.base: None, args.new: None}
        sums = {}
        for _ in range(args.repeat):
            for build in (args.base, args.new):
                r = run(build, task, n, d, splits, args.threads, extra)
                if r is not None:
                    best[build] = r[0] if best[build] is None else min(best[build], r[0])
        for build in (args.base, args.new):
            r = run(build, task, n, d, splits, args.threads, extra, checksum=True)
            if r is not None:
                sums[build] = r[1]
        b, w = best[args.base], best[args.new]
        same = "yes" if sums.get(args.base) is not None and sums.get(args.base) == sums.get(args.new) else "no"
        rows.append([group, task, str(n), str(d), "full" if not splits else str(splits),
                     "n/a" if b is None else f"{b:.3f}", "n/a" if w is None else f"{w:.3f}",
                     "n/a" if not b or not w else f"{b / w:.2f}", same])
    uptime("after")
    print(f"\nbase = {args.base}, new = {args.new}; {args.threads or os.cpu_count()} threads; "
          f"best of {args.repeat}; ratio = base / new (above 1: new is faster)")
    table(["group", "task", "n", "d", "splits", "base s", "new s", "ratio", "same tree"], rows)


if __name__ == "__main__":
    main()
