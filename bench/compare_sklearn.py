#!/usr/bin/env python3
"""Grows trees with sorvane (bench/growbench) and with scikit-learn's
DecisionTreeClassifier / DecisionTreeRegressor on the same seeded data, and
prints the times, the ratios, peak memory and node counts as markdown tables.

Usage: compare_sklearn.py --build BUILD_DIR [--groups base,distinct,missing,scale,route]
           [--quick] [--sizes NxD,...] [--skip-sklearn] [--threads T] [--distinct LIST]
           [--mem-limit-gb G] [--scale-timeout SECONDS]

Needs Debian's python3-sklearn (run it with /usr/bin/python3). Groups:
  base      classification and regression, 10^5 and 10^6 rows, 10 and 50
            predictors, full growth and 1000 splits (16 configurations), at all
            cores and at one thread, scikit-learn on the same data
  distinct  the same matrix on predictors with few distinct values
            (growbench --distinct, by default 10,2: integer codes 0..9 and
            binary flags in alternate columns)
  missing   2 x 10^6 rows x 20 predictors, 3 classes, all cores: no missing
            values and no surrogates, 2% missing without surrogates, 2% missing
            with 3 surrogates; the ratio of the last two is the cost of the
            surrogates. scikit-learn only where its trees take NaN (1.3 on).
  scale     10^7 rows x 20 predictors, classification and regression, 1000
            splits and full growth, all cores: time and peak memory only.
  route     bench/routebench: keldup routes 10^6 rows through a fully grown
            regression tree of 10^5 rows x 10 predictors (about 2 x 10^5
            nodes) for 10 pruning levels, without and with missing values
            and surrogates.
The default is base. --sizes limits base and distinct to some of their sizes
(default 100000x10,100000x50,1000000x10,1000000x50); --quick keeps only the
10^5-row ones. Sizes run in that order, both tasks of a size before the next
size, so that a run cut short has whole pairs; the tables list the
classification rows first. scikit-learn grows best-first when given a leaf budget, so the
1000-split comparison uses max_leaf_nodes=1001: the same size of tree, not the
same tree.

Every configuration runs in its own processes (peak memory is that process's),
ours and scikit-learn's back to back. Lines starting with '#' report each run
as it ends; each group ends with its table. The load average is printed
before and after each group and the 1-minute load before each configuration.
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile

GROUPS = ("base", "distinct", "missing", "scale", "route")


def log(text):
    print(f"# {text}", flush=True)


def uptime(when):
    out = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    log(f"uptime {when}: {out}")


def growbench_cmd(build, task, n, d, splits, threads, extra=(), data_file=None):
    cmd = [os.path.join(build, "bench", "growbench"), "--task", task, "--n", str(n), "--d", str(d)]
    if splits:
        cmd += ["--splits", str(splits)]
    if threads:
        cmd += ["--threads", str(threads)]
    cmd += list(extra)
    if data_file:
        cmd += ["--write-data", data_file]
    return cmd


def run_growbench(build, task, n, d, splits, threads, extra=(), data_file=None, mem_limit_gb=0, timeout=None):
    """The growbench fields (seconds, peak_mb, input_mb, nodes, ...) or None when the run failed."""
    cmd = growbench_cmd(build, task, n, d, splits, threads, extra, data_file)
    env = dict(os.environ, CALVORA_MODULE_PATH=os.path.join(build, "modules"))

    def limit():
        # An address-space cap, so that a run that outgrows the machine fails
        # on its own instead of pushing others' processes out.
        if mem_limit_gb > 0:
            cap = int(mem_limit_gb * 1024**3)
            resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    try:
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, preexec_fn=limit, timeout=timeout)
    except subprocess.TimeoutExpired:
        log("ours: " + " ".join(cmd[1:]))
        log(f"  failed: stopped after {timeout} s")
        return None
    log("ours: " + " ".join(cmd[1:]))
    if p.returncode != 0:
        last = (p.stderr.strip().splitlines() or ["(no message)"])[-1]
        log(f"  failed: exit {p.returncode}: {last}")
        return None
    log("  " + p.stdout.strip())
    fields = dict(re.findall(r"(\w+)=(\S+)", p.stdout))
    return {"seconds": float(fields["seconds"]), "peak_mb": float(fields["peak_mb"]),
            "input_mb": float(fields["input_mb"]), "nodes": int(fields["nodes"])}


def sklearn_version():
    p = subprocess.run([sys.executable, "-c", "import sklearn; print(sklearn.__version__)"], capture_output=True,
                       text=True)
    return p.stdout.strip() if p.returncode == 0 else None


def takes_nan(version):
    major, minor = (int(v) for v in version.split(".")[:2])
    return (major, minor) >= (1, 3)


def run_sklearn(data_file, task, n, d, splits):
    # A separate process, so that its peak memory is its own.
    code = f"""
import resource, time, numpy as np
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor
a = np.fromfile({data_file!r}, dtype=np.float64)
X = np.ascontiguousarray(a[:{n}*{d}].reshape({d}, {n}).T); y = a[{n}*{d}:]
del a
kw = {{'max_leaf_nodes': {splits} + 1}} if {splits} else {{}}
m = (DecisionTreeClassifier if {task!r} == 'class' else DecisionTreeRegressor)(**kw)
t = time.time(); m.fit(X, y); s = time.time() - t
print(s, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, m.tree_.node_count)
"""
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if p.returncode != 0:
        last = (p.stderr.strip().splitlines() or ["(no message)"])[-1]
        log(f"sklearn failed: {last}")
        return None
    out = p.stdout.split()
    r = {"seconds": float(out[0]), "peak_mb": float(out[1]), "nodes": int(out[2])}
    log(f"sklearn: seconds={r['seconds']:.3f} peak_mb={r['peak_mb']:.1f} nodes={r['nodes']}")
    return r


def fmt(v, spec=".2f"):
    return "n/a" if v is None else format(v, spec)


def ratio(a, b):
    return None if a is None or b is None or b <= 0 else a / b


def table(header, rows):
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" if i < 4 else "---:" for i in range(len(header))) + "|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print(flush=True)


def matrix_group(args, name, sizes, extra, skip_sklearn):
    """Classification and regression over the sizes, full growth and 1000 splits, at all cores and one thread."""
    uptime(f"before {name}")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for n, d in sizes:
            for task in ("class", "reg"):
                for splits in (0, 1000):
                    load = os.getloadavg()[0]
                    data = None if skip_sklearn else os.path.join(tmp, "data.bin")
                    par = run_growbench(args.build, task, n, d, splits, args.threads, extra, data)
                    one = run_growbench(args.build, task, n, d, splits, 1, extra)
                    sk = run_sklearn(data, task, n, d, splits) if data and par else None
                    if data and os.path.exists(data):
                        os.remove(data)
                    t_par = par and par["seconds"]
                    t_one = one and one["seconds"]
                    rows.append([task, str(n), str(d), "full" if not splits else str(splits),
                                 fmt(t_par), fmt(t_one), fmt(par and par["peak_mb"], ".0f"),
                                 fmt(par and par["peak_mb"] / par["input_mb"]), fmt(par and par["nodes"], "d"),
                                 fmt(sk and sk["seconds"]), fmt(sk and sk["peak_mb"], ".0f"),
                                 fmt(sk and sk["nodes"], "d"), fmt(ratio(sk and sk["seconds"], t_par)),
                                 fmt(ratio(sk and sk["seconds"], t_one)), f"{load:.1f}"])
    uptime(f"after {name}")
    rows.sort(key=lambda r: (r[0], int(r[1]), int(r[2]), r[3] != "full"))
    title = {"base": "uniform predictors",
             "distinct": f"predictors with few distinct values (--distinct {args.distinct})"}[name]
    print(f"\n### {name}: {title}; all cores = {args.threads or os.cpu_count()} threads")
    table(["task", "n", "d", "splits", "ours all s", "ours 1 thr s", "peak MB", "peak/input", "nodes",
           "sklearn s", "sklearn MB", "sklearn nodes", "x faster (all)", "x faster (1)", "load"], rows)


def missing_group(args, sk_nan):
    uptime("before missing")
    n, d, classes = 2000000, 20, 3
    configs = [(0.0, 0), (0.02, 0), (0.02, 3)]
    rows, times = [], {}
    with tempfile.TemporaryDirectory() as tmp:
        for missing, surrogates in configs:
            load = os.getloadavg()[0]
            extra = ["--classes", str(classes), "--surrogates", str(surrogates)]
            if missing:
                extra += ["--missing", str(missing)]
            # scikit-learn has no surrogates: one fit per data set.
            want_sk = sk_nan and surrogates == 0
            data = os.path.join(tmp, "data.bin") if want_sk else None
            r = run_growbench(args.build, "class", n, d, 0, args.threads, extra, data)
            sk = run_sklearn(data, "class", n, d, 0) if data and r else None
            if data and os.path.exists(data):
                os.remove(data)
            times[(missing, surrogates)] = r and r["seconds"]
            rows.append([f"{missing:.0%}", str(surrogates), fmt(r and r["seconds"]), fmt(r and r["peak_mb"], ".0f"),
                         fmt(r and r["peak_mb"] / r["input_mb"]), fmt(r and r["nodes"], "d"),
                         fmt(sk and sk["seconds"]), fmt(sk and sk["nodes"], "d"), f"{load:.1f}"])
    uptime("after missing")
    cost = ratio(times[(0.02, 3)], times[(0.02, 0)])
    print(f"\n### missing: class, {classes} classes, n={n}, d={d}, full growth, "
          f"all cores = {args.threads or os.cpu_count()} threads")
    table(["missing", "surrogates", "ours s", "peak MB", "peak/input", "nodes", "sklearn s", "sklearn nodes",
           "load"], rows)
    print(f"3 surrogates / none, 2% missing: {fmt(cost)}x (target at most 1.5x)"
          + ("" if sk_nan else "; scikit-learn's trees here take no NaN, so it has no figures"), flush=True)


def scale_group(args):
    uptime("before scale")
    n, d = 10000000, 20
    rows = []
    for task in ("class", "reg"):
        for splits in (1000, 0):
            load = os.getloadavg()[0]
            r = run_growbench(args.build, task, n, d, splits, args.threads, mem_limit_gb=args.mem_limit_gb,
                              timeout=args.scale_timeout or None)
            rows.append([task, str(n), str(d), "full" if not splits else str(splits),
                         fmt(r and r["seconds"]) if r else "failed (see the # lines)",
                         fmt(r and r["peak_mb"], ".0f"), fmt(r and r["peak_mb"] / r["input_mb"]),
                         fmt(r and r["nodes"], "d"), f"{load:.1f}"])
    uptime("after scale")
    print(f"\n### scale: all cores = {args.threads or os.cpu_count()} threads, address space capped at "
          f"{args.mem_limit_gb:g} GiB, runs stopped after {args.scale_timeout or 'no limit'} s")
    table(["task", "n", "d", "splits", "ours s", "peak MB", "peak/input", "nodes", "load"], rows)


def route_group(args):
    uptime("before route")
    env = dict(os.environ, CALVORA_MODULE_PATH=os.path.join(args.build, "modules"))
    rows = []
    for extra in ([], ["--missing", "0.02", "--surrogates", "3"]):
        load = os.getloadavg()[0]
        cmd = [os.path.join(args.build, "bench", "routebench")] + extra
        p = subprocess.run(cmd, capture_output=True, text=True, env=env)
        log("routebench " + " ".join(extra))
        if p.returncode != 0:
            log(f"  failed: exit {p.returncode}: {(p.stderr.strip().splitlines() or ['(no message)'])[-1]}")
            continue
        log("  " + p.stdout.strip())
        f = dict(re.findall(r"(\w+)=(\S+)", p.stdout))
        rows.append([f["task"], f["n"], f["d"], f["rows"], f["levels"], f["nodes"], f.get("missing", "0"),
                     f.get("surrogates", "0"), f"{float(f['seconds']):.2f}", f"{float(f['peak_mb']):.0f}",
                     f"{float(f['before_mb']):.0f}", f["checksum"], f"{load:.1f}"])
    uptime("after route")
    print("\n### route: keldup, one thread; pruning level of a node = height of its subtree, levels 0..9")
    table(["task", "n", "d", "rows", "levels", "nodes", "missing", "surrogates", "seconds", "peak MB",
           "before MB", "checksum", "load"], rows)


def parse_sizes(text):
    sizes = []
    for item in text.split(","):
        n, d = item.lower().split("x")
        sizes.append((int(n), int(d)))
    return sizes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--groups", default="base", help="comma-separated, of " + ",".join(GROUPS))
    ap.add_argument("--quick", action="store_true", help="only the 10^5-row configurations of base and distinct")
    ap.add_argument("--sizes", default="100000x10,100000x50,1000000x10,1000000x50",
                    help="rows x predictors of base and distinct")
    ap.add_argument("--skip-sklearn", action="store_true")
    ap.add_argument("--threads", type=int, default=0, help="threads of the parallel runs (0: all cores)")
    ap.add_argument("--distinct", default="10,2", help="growbench --distinct of the distinct group")
    ap.add_argument("--mem-limit-gb", type=float, default=16,
                    help="address-space cap of each scale run, in GiB (0: none)")
    ap.add_argument("--scale-timeout", type=int, default=1800, help="seconds after which a scale run is stopped (0: none)")
    args = ap.parse_args()
    groups = args.groups.split(",")
    for g in groups:
        if g not in GROUPS:
            ap.error(f"unknown group {g!r}")

    version = None if args.skip_sklearn else sklearn_version()
    log(f"build {os.path.abspath(args.build)}; groups {','.join(groups)}; {os.cpu_count()} cores; "
        f"scikit-learn {version or 'not run'}")
    sizes = parse_sizes(args.sizes)
    if args.quick:
        sizes = [s for s in sizes if s[0] <= 100000]
    for g in groups:
        if g == "base":
            matrix_group(args, g, sizes, [], version is None)
        elif g == "distinct":
            matrix_group(args, g, sizes, ["--distinct", args.distinct], version is None)
        elif g == "missing":
            missing_group(args, version is not None and takes_nan(version))
        elif g == "scale":
            scale_group(args)
        elif g == "route":
            route_group(args)


if __name__ == "__main__":
    main()
