#!/usr/bin/env python3
"""Grows trees with sorvane (bench/growbench) and with scikit-learn's
DecisionTreeClassifier / DecisionTreeRegressor on the same seeded data, and
prints the times, the ratio, peak memory and node counts.

Usage: compare_sklearn.py --build BUILD_DIR [--quick] [--skip-sklearn] [--threads T]

Needs Debian's python3-sklearn (run it with /usr/bin/python3). --quick runs
only the 10^5-row configurations. scikit-learn grows best-first when given a
leaf budget, so the 1000-split comparison uses max_leaf_nodes=1001: the same
size of tree, not the same tree.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


def run_growbench(build, task, n, d, splits, threads, data_file=None):
    cmd = [os.path.join(build, "bench", "growbench"), "--task", task, "--n", str(n), "--d", str(d)]
    if splits:
        cmd += ["--splits", str(splits)]
    if threads:
        cmd += ["--threads", str(threads)]
    if data_file:
        cmd += ["--write-data", data_file]
    env = dict(os.environ, CALVORA_MODULE_PATH=os.path.join(build, "modules"))
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout
    fields = dict(re.findall(r"(\w+)=(\S+)", out))
    return float(fields["seconds"]), float(fields["peak_mb"]), float(fields["input_mb"]), int(fields["nodes"])


def run_sklearn(data_file, task, n, d, splits):
    # A separate process, so that its peak memory is its own.
    code = f"""
import resource, time, numpy as np
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor
a = np.fromfile({data_file!r}, dtype=np.float64)
X = np.ascontiguousarray(a[:{n}*{d}].reshape({d}, {n}).T); y = a[{n}*{d}:]
kw = {{'max_leaf_nodes': {splits} + 1}} if {splits} else {{}}
m = (DecisionTreeClassifier if {task!r} == 'class' else DecisionTreeRegressor)(**kw)
t = time.time(); m.fit(X, y); s = time.time() - t
print(s, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, m.tree_.node_count)
"""
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--skip-sklearn", action="store_true")
    ap.add_argument("--threads", type=int, default=0, help="threads of the parallel run (0: all cores)")
    args = ap.parse_args()

    sizes = [(100000, 10), (100000, 50)] if args.quick else [(100000, 10), (100000, 50), (1000000, 10), (1000000, 50)]
    print(f"{'task':5} {'n':>8} {'d':>3} {'splits':>6} | {'parallel s':>11} {'1 thread s':>10} {'peak/input':>10} "
          f"{'nodes':>7} | {'sklearn s':>9} {'nodes':>7} | {'x faster (par)':>14} {'x faster (1)':>12}")
    with tempfile.TemporaryDirectory() as tmp:
        for task in ("class", "reg"):
            for n, d in sizes:
                for splits in (0, 1000):
                    data = os.path.join(tmp, "data.bin")
                    t_all, peak, inp, nodes = run_growbench(args.build, task, n, d, splits, args.threads, data)
                    t_one, _, _, _ = run_growbench(args.build, task, n, d, splits, 1)
                    if args.skip_sklearn:
                        sk_t, sk_nodes = float("nan"), 0
                    else:
                        sk_t, _, sk_nodes = run_sklearn(data, task, n, d, splits)
                    os.remove(data)
                    label = "full" if not splits else str(splits)
                    print(f"{task:5} {n:>8} {d:>3} {label:>6} | {t_all:>11.2f} {t_one:>10.2f} {peak / inp:>10.2f} "
                          f"{nodes:>7} | {sk_t:>9.2f} {sk_nodes:>7} | {sk_t / t_all:>14.2f} {sk_t / t_one:>12.2f}",
                          flush=True)


if __name__ == "__main__":
    main()
