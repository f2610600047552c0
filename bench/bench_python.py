#!/usr/bin/env python3
"""Speed of velaspectra against the C engine, numpy, itself on more threads,
and Dask on more workers.

  (a) spectrum() on a 100000-sample record, 111 periods, 3 dampings, against
      the same vela_spectrum call made through ctypes on libvela.so;
  (b) the same spectrum from the plain numpy recursion (python/tests/oracle.py);
  (c) spectra() over 1000 records (the shared real records, repeated):
      parallel efficiency T(1) / (jobs * T(jobs));
  (d) velaspectra.dask.flatfile over record files on a LocalCluster of
      1, 2, 4, ... worker processes: records per second.

One flatfile job, for bench/vela_command.sh to time against the command:

  bench_python.py --flatfile PAIRS --mode threads|dask --jobs N [--dt S]
      [--input-units U] [--times FILE]

computes vela flatfile --pairs PAIRS -d 2,5,10's table (the default
periods and sub-steps) with velaspectra.flatfile on N threads, or with
velaspectra.dask.flatfile on a LocalCluster of N worker processes, and
appends "MODE SECONDS" to FILE: the time of the call alone (the cluster
started and its workers warm).

Run from a configured build tree (after `cmake --build --preset release`):

  PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python.py \\
      --lib build/release/src/libvela.so [--data ../shared/data] [--only a,b,c,d]

Times are the best of several runs (the least disturbed by other load).
--smoke (CTest, label bench_smoke) runs every part once at a tiny size (a
2000-sample record, 20 records, one worker): it checks that the script still
works and prints its tables, and measures nothing.
"""

import argparse
import ctypes
import os
import pathlib
import statistics
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python" / "tests"))

import velaspectra as vs  # noqa: E402


def best_of(fn, repeat, number=1):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return min(times), statistics.median(times)


def series(data):
    files = sorted((data / "series").glob("*.txt"))
    if not files:
        sys.exit(f"no records in {data / 'series'}")
    out = []
    for f in files:
        scale = vs.G if f.name.endswith("_g.txt") else 1.0
        dt = 0.005 if f.name.startswith(("rsn8883", "rsn8884")) else 0.01 if f.name.startswith("rsn6") else 0.02
        out.append((np.loadtxt(f) * scale, dt))
    return out


SMOKE = False


def long_record(recs, n=100000):
    """n samples of real ground motion in cm/s^2: the records end to end."""
    acc = np.concatenate([a for a, _ in recs])
    return np.resize(acc, n).copy()


class Point(ctypes.Structure):
    _fields_ = [(f, ctypes.c_double) for f in ("sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa")] + \
               [(f, ctypes.c_int32) for f in ("i_sd", "i_sv", "i_sa")]


class Request(ctypes.Structure):
    _fields_ = [("aa", ctypes.POINTER(ctypes.c_double)), ("nn", ctypes.c_int32), ("dt", ctypes.c_double),
                ("periods", ctypes.POINTER(ctypes.c_double)), ("nper", ctypes.c_int32),
                ("dampings", ctypes.POINTER(ctypes.c_double)), ("ndamp", ctypes.c_int32),
                ("threads", ctypes.c_int32), ("substeps", ctypes.c_int32), ("interp", ctypes.c_int32)]


def bench_a_b(lib_path, recs, repeat, skip_numpy):
    acc = long_record(recs, 2000 if SMOKE else 100000)
    dt = 0.005
    per = vs.period_set("nga-west2")
    pct = np.array([2.0, 5.0, 10.0])
    frac = pct / 100.0
    lib = ctypes.CDLL(lib_path)
    dbl = ctypes.POINTER(ctypes.c_double)
    req = Request(acc.ctypes.data_as(dbl), acc.size, dt, per.ctypes.data_as(dbl), per.size,
                  frac.ctypes.data_as(dbl), frac.size, 1, 0, 0)  # sub-steps off, as py_call asks
    pts = (Point * (per.size * pct.size))()
    msg = ctypes.create_string_buffer(256)

    def c_call():
        if lib.vela_spectrum(ctypes.byref(req), pts, msg, 256) != 0:
            raise RuntimeError(msg.value)

    def py_call():
        vs.spectrum(acc, dt, per, pct, substeps="off")

    c_call()
    py_call()
    # Interleaved rounds, so that a change of machine load hits both alike.
    c_times, p_times = [], []
    for _ in range(repeat):
        c_times.append(best_of(c_call, 1)[0])
        p_times.append(best_of(py_call, 1)[0])
    c_best, p_best = min(c_times), min(p_times)
    print(f"(a) one record, {acc.size} samples x {per.size} periods x {pct.size} dampings "
          f"(kernel {vs._core.kernel()}):")
    print(f"    C vela_spectrum (ctypes)   {c_best * 1e3:9.2f} ms (median {statistics.median(c_times) * 1e3:.2f})")
    print(f"    velaspectra.spectrum       {p_best * 1e3:9.2f} ms (median {statistics.median(p_times) * 1e3:.2f})")
    print(f"    overhead                   {100.0 * (p_best / c_best - 1.0):+9.2f} %  (target <= 5 %)")
    got = vs.spectrum(acc, dt, per, pct, substeps="off")
    want = np.frombuffer(pts, dtype=vs._core.point_dtype).reshape(pct.size, per.size)
    assert (got.psa.view(np.uint64) == np.ascontiguousarray(want["psa"]).view(np.uint64)).all()
    if skip_numpy:
        return
    import oracle

    t0 = time.perf_counter()
    ref = oracle.response(acc, dt, per, frac, "libm")
    t_np = time.perf_counter() - t0
    same = (ref["psa"].view(np.uint64) == got.psa.view(np.uint64)).all()
    print(f"(b) plain numpy recursion      {t_np * 1e3:9.1f} ms: velaspectra is {t_np / p_best:.0f}x faster "
          f"(target >= 50x); same bits: {same}")


def bench_c(recs, repeat, jobs_list):
    items = [recs[k % len(recs)] for k in range(20 if SMOKE else 1000)]
    nsamp = sum(a.size for a, _ in items)
    per = vs.period_set("nga-west2")
    pct = [2.0, 5.0, 10.0]
    vs.spectra(items[:50], periods=per, damping=pct, jobs=2)
    print(f"(c) spectra() over {len(items)} records ({nsamp} samples), {len(per)} periods x {len(pct)} dampings, "
          f"{vs.default_jobs()} CPUs:")
    t1 = None
    for jobs in jobs_list:
        t, _ = best_of(lambda: vs.spectra(items, periods=per, damping=pct, jobs=jobs), repeat)
        if t1 is None:
            t1 = t
        eff = t1 / (jobs * t)
        print(f"    jobs={jobs:<3d} {t:8.3f} s  {len(items) / t:8.1f} records/s  speed-up {t1 / t:5.2f}  "
              f"efficiency {100 * eff:5.1f} %")


def bench_d(data, workers_list, copies):
    try:
        import distributed
    except ImportError:
        print("(d) skipped: python3-distributed is not installed")
        return
    from velaspectra.dask import flatfile

    files = sorted(str(p) for p in (data / "original").glob("*") if p.is_file())
    paths = files * copies
    per = vs.period_set("nga-west2")
    pct = [2.0, 5.0, 10.0]
    print(f"(d) dask flatfile over {len(paths)} record files ({len(files)} distinct), "
          f"{len(per)} periods x {len(pct)} dampings:")
    base = None
    for n in workers_list:
        with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            client.wait_for_workers(n)
            flatfile(paths[: 4 * n], per, pct, client=client)  # warm workers: imports done
            t0 = time.perf_counter()
            table = flatfile(paths, per, pct, client=client)
            t = time.perf_counter() - t0
        assert len(table) == len(paths) * len(pct)
        rate = len(paths) / t
        base = base or rate
        print(f"    workers={n:<3d} {t:7.2f} s  {rate:8.1f} records/s  scaling {rate / base:5.2f}x")


def flatfile_job(args):
    pairs = []
    for line in pathlib.Path(args.flatfile).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            h1, h2 = line.split(",")
            pairs.append((h1.strip(), h2.strip()))
    kw = dict(damping=[2.0, 5.0, 10.0], dt=args.dt, input_units=args.input_units)
    if args.mode == "threads":
        t0 = time.perf_counter()
        table = vs.flatfile(pairs, jobs=args.jobs, **kw)
        t = time.perf_counter() - t0
    else:
        import distributed
        from velaspectra.dask import flatfile

        with distributed.LocalCluster(n_workers=args.jobs, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, distributed.Client(cluster) as client:
            client.wait_for_workers(args.jobs)
            flatfile(pairs[: args.jobs], client=client, **kw)  # warm workers: imports done
            t0 = time.perf_counter()
            table = flatfile(pairs, client=client, **kw)
            t = time.perf_counter() - t0
    assert len(table) == 3 * len(pairs)
    if args.times:
        with open(args.times, "a") as f:
            f.write(f"{args.mode} {t:.6f}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--lib", default=str(HERE.parent / "build" / "release" / "src" / "libvela.so"))
    ap.add_argument("--data", default=str(HERE.parent.parent / "shared" / "data"))
    ap.add_argument("--only", default="a,b,c,d")
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--jobs", default=None, help="comma list for (c); default 1,2,4,8,all CPUs; --flatfile: N")
    ap.add_argument("--workers", default="1,2,4,8", help="comma list for (d)")
    ap.add_argument("--copies", type=int, default=200, help="(d): each record file this many times")
    ap.add_argument("--smoke", action="store_true", help="every part once, at a tiny size (no measurement)")
    ap.add_argument("--flatfile", help="one flatfile job of this pairs file (see above), nothing else")
    ap.add_argument("--mode", choices=("threads", "dask"), default="threads")
    ap.add_argument("--dt", type=float, default=None, help="--flatfile: the step of one-value-a-line files")
    ap.add_argument("--input-units", default=None, help="--flatfile: their units")
    ap.add_argument("--times", default=None, help="--flatfile: append the call's time to this file")
    args = ap.parse_args()
    if args.flatfile:
        args.jobs = int(args.jobs or vs.default_jobs())
        flatfile_job(args)
        return
    if args.smoke:
        global SMOKE
        SMOKE = True
        args.repeat, args.jobs, args.workers, args.copies = 1, "1,2", "1", 1
    data = pathlib.Path(args.data)
    if not (data / "series").is_dir():
        print(f"bench_python.py: no {data / 'series'} (give --data)", file=sys.stderr)
        sys.exit(77)  # CTest's skip
    only = set(args.only.split(","))
    recs = series(data)
    if "a" in only or "b" in only:
        bench_a_b(args.lib, recs, args.repeat, "b" not in only)
    if "c" in only:
        ncpu = vs.default_jobs()
        jobs = [int(j) for j in args.jobs.split(",")] if args.jobs else sorted({1, 2, 4, 8, ncpu} - {0})
        bench_c(recs, 1 if SMOKE else max(2, args.repeat // 2), [j for j in jobs if j <= ncpu] or [1])
    if "d" in only:
        bench_d(data, [int(w) for w in args.workers.split(",")], args.copies)


if __name__ == "__main__":
    main()
