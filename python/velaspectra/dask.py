"""Flatfiles of many record files with Dask.

:func:`flatfile` reads each record file where it runs, computes its spectra
with the engine, and gathers one pandas DataFrame, one row per record and
damping.  Given pairs of files (the two horizontal components of one
station), it tabulates their RotD spectra instead.  The work is a list of
``dask.delayed`` tasks, each a batch of files, so the same call runs

* in this process on threads, when there is no Dask client (the engine
  releases the interpreter lock, so the threads run side by side);
* on any ``distributed`` cluster when ``client=`` is given, or when a
  client is already the default (``with Client(...):``): a LocalCluster
  here, or Slurm/PBS through ``dask_jobqueue``, or Kubernetes through
  ``dask_kubernetes``, with no change to this code.

On a cluster every worker needs velaspectra installed and must see the
files at the same paths (a shared file system); nothing but file names and
result rows crosses the network.

Values are the engine's doubles: a row holds, to the bit, what
:func:`velaspectra.spectrum` and :func:`velaspectra.ground_motion` give for
that file, whichever machine computed it.
"""

import math
import os

import numpy as np

from ._api import DEFAULT_PERIODS, period_set, read_record, rotd, spectra
from ._api import ground_motion as _ground_motion
from ._checks import as_dampings, as_float_array, as_periods

#: Spectral quantities a flatfile can hold, one column per period each.
VALUES = ("psa", "psv", "sd", "sv", "sa")


def period_label(period):
    """The column suffix of a period: 'T0.01', 'T1.5', 'T20' (repr digits)."""
    return "T" + repr(float(period)).removesuffix(".0")


def _columns(values, periods):
    labels = [period_label(p) for p in periods]
    if len(set(labels)) != len(labels):
        raise ValueError("a flatfile needs distinct periods (the list has repeats)")
    return [f"{v}_{lab}" for v in values for lab in labels]


def rotd_label(percentile):
    """'rotd50', 'rotd100', 'rotd84.1'."""
    return "rotd" + repr(float(percentile)).removesuffix(".0")


def _pair_columns(percentiles, periods):
    labels = [rotd_label(p) for p in percentiles]
    if len(set(labels)) != len(labels):
        raise ValueError("a RotD flatfile needs distinct percentiles")
    ground = [f"{g}_{lab}" for lab in labels for g in ("pga", "pgv", "pgd")]
    return ground, _columns([f"psa_{lab}" for lab in labels], periods)


def _load(path, to_cm_s2, fmt):
    rec = read_record(path, fmt)
    if to_cm_s2:
        return rec, "cm/s^2", rec.acc_cm_s2()
    return rec, rec.units, rec.acc


def _failed(exc):
    return f"{type(exc).__name__}: {exc}"


def _rows(paths, periods, pct, values, to_cm_s2, fmt, errors):
    """The flatfile rows of a batch of files, in their order (runs on a worker)."""
    read = []  # per path: (rec, units, acc) or the reason it failed
    for path in paths:
        try:
            read.append(_load(path, to_cm_s2, fmt))
        except (OSError, ValueError) as exc:
            if errors == "raise":
                raise
            read.append(_failed(exc))
    good = [r for r in read if not isinstance(r, str)]
    found = iter(spectra([(acc, rec.dt) for rec, _, acc in good], periods=periods, damping=pct, jobs=1))
    cols = _columns(values, periods)
    rows = []
    for path, r in zip(paths, read):
        if isinstance(r, str):
            for d in pct:
                row = {"record": path, "station": "", "component": "", "format": "", "units": "",
                       "dt": math.nan, "npts": 0, "damping": float(d), "pga": math.nan, "pgv": math.nan,
                       "pgd": math.nan, "error": r}
                row.update({c: math.nan for c in cols})
                rows.append(row)
            continue
        rec, units, acc = r
        s = next(found)
        gm = _ground_motion(acc, rec.dt)
        for j, d in enumerate(pct):
            row = {
                "record": path, "station": rec.station, "component": rec.component,
                "format": rec.format, "units": units, "dt": rec.dt, "npts": int(acc.size),
                "damping": float(d), "pga": gm.pga, "pgv": gm.pgv, "pgd": gm.pgd, "error": "",
            }
            row.update(zip(cols, (float(x) for v in values for x in getattr(s, v)[j])))
            rows.append(row)
    return rows


def _pair_rows(pairs, periods, pct, percentiles, to_cm_s2, fmt, errors):
    """The RotD rows of a batch of component pairs (runs on a worker)."""
    ground_cols, cols = _pair_columns(percentiles, periods)
    rows = []
    for p1, p2 in pairs:
        try:
            rec1, units, acc1 = _load(p1, to_cm_s2, fmt)
            rec2, units2, acc2 = _load(p2, to_cm_s2, fmt)
            if units != units2:
                raise ValueError(f"{p1} is in {units} and {p2} in {units2}")
            if rec1.dt != rec2.dt:
                raise ValueError(f"{p1} has dt {rec1.dt!r} s and {p2} {rec2.dt!r} s")
            r = rotd(acc1, acc2, rec1.dt, periods, pct, percentiles)
        except (OSError, ValueError) as exc:
            if errors == "raise":
                raise
            for d in pct:
                row = {"record": p1, "record2": p2, "station": "", "component": "", "component2": "",
                       "format": "", "units": "", "dt": math.nan, "npts": 0, "damping": float(d),
                       "error": _failed(exc)}
                row.update({c: math.nan for c in ground_cols + cols})
                rows.append(row)
            continue
        ground = [float(getattr(r, g)[k]) for k in range(len(percentiles)) for g in ("pga", "pgv", "pgd")]
        for j, d in enumerate(pct):
            row = {"record": p1, "record2": p2, "station": rec1.station, "component": rec1.component,
                   "component2": rec2.component, "format": rec1.format, "units": units, "dt": rec1.dt,
                   "npts": r.nn, "damping": float(d), "error": ""}
            row.update(zip(ground_cols, ground))
            row.update(zip(cols, (float(x) for k in range(len(percentiles)) for x in r.psa[k, j])))
            rows.append(row)
    return rows


def flatfile(paths, periods=DEFAULT_PERIODS, damping=5.0, *, client=None, values=("psa",),
             percentiles=(50, 100), to_cm_s2=True, format=None, batch_size=None, errors="raise"):
    """A flatfile of record files: one row per file (or pair) and damping.

    Args:
        paths: record file names (PEER AT2, SMC, COSMOS, K-NET, time,value
            text; see :func:`velaspectra.read_record`), or pairs of them
            ``(component1, component2)`` for RotD spectra.
        periods: periods in seconds, distinct, or a set name (default
            "nga-west2").
        damping: percent of critical, a scalar or a sequence.
        client: a ``distributed.Client``; None uses the default client if
            one is active, else threads in this process.
        values: single files: the spectral quantities to tabulate, from
            "psa", "psv", "sd", "sv", "sa"; columns are named like
            ``psa_T0.2``.
        percentiles: pairs: the RotD percentiles of PSA to tabulate
            (columns ``psa_rotd50_T0.2``) and of the rotated PGA, PGV, PGD
            (``pga_rotd50``).
        to_cm_s2: convert every record to cm/s^2 first (its header must
            give its units); False keeps each file's own units.
        format: force one record format for all files.
        batch_size: files (or pairs) per task; None: about four tasks per
            worker.
        errors: "raise" (the first bad file raises, naming it) or "keep"
            (a bad file gives rows of NaN with the reason in ``error``).

    Returns:
        pandas.DataFrame, rows in the order of ``paths``, dampings within a
        record.  Single files: columns record, station, component, format,
        units, dt, npts, damping, pga, pgv, pgd, error, then the spectral
        columns.  Pairs: record, record2, station, component, component2,
        format, units, dt, npts, damping, error, the rotated ground motion,
        then the RotD columns.
    """
    import dask
    import pandas as pd

    items = [p if isinstance(p, (str, bytes, os.PathLike)) else tuple(p) for p in paths]
    is_pair = [isinstance(p, tuple) for p in items]
    if any(is_pair) and not all(is_pair):
        raise ValueError("paths must be all single files or all (component1, component2) pairs")
    pairs = bool(items) and all(is_pair)
    if pairs:
        for k, p in enumerate(items):
            if len(p) != 2:
                raise ValueError(f"paths[{k}] must be a pair of files, not {len(p)} items")
        items = [(os.fspath(a), os.fspath(b)) for a, b in items]
    else:
        items = [os.fspath(p) for p in items]
    per = as_periods(periods, period_set)
    pct, _ = as_dampings(damping)
    values = tuple(values)
    for v in values:
        if v not in VALUES:
            raise ValueError(f"unknown spectral value {v!r}; known: {', '.join(VALUES)}")
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep'")
    if pairs:
        ps = as_float_array(np.atleast_1d(percentiles) if np.ndim(percentiles) == 0 else percentiles,
                            "percentiles")
        ground_cols, cols = _pair_columns(ps, per)
        head = ["record", "record2", "station", "component", "component2", "format", "units", "dt", "npts",
                "damping", "error"] + ground_cols
        work, extra = _pair_rows, ps
    else:
        cols = _columns(values, per)
        head = ["record", "station", "component", "format", "units", "dt", "npts", "damping",
                "pga", "pgv", "pgd", "error"]
        work, extra = _rows, values
    if client is None:
        client = _default_client()
    if batch_size is None:
        workers = _worker_count(client)
        batch_size = max(1, math.ceil(len(items) / (4 * workers)))
    batches = [items[i:i + batch_size] for i in range(0, len(items), batch_size)]
    # Not pure: a file may change between two calls, and equal batches of
    # one call are still each computed (no result is taken for another's).
    tasks = [dask.delayed(work, pure=False)(b, per, pct, extra, to_cm_s2, format, errors) for b in batches]
    if client is not None:
        parts = client.gather(client.compute(tasks))
    else:
        parts = dask.compute(*tasks, scheduler="threads")
    rows = [r for part in parts for r in part]
    return pd.DataFrame(rows, columns=head + cols)


def _default_client():
    try:
        from distributed import get_client
    except ImportError:
        return None
    try:
        return get_client()
    except ValueError:  # no client is active
        return None


def _worker_count(client):
    if client is None:
        return os.cpu_count() or 1
    try:
        n = sum(client.nthreads().values())
    except Exception:  # a client that cannot tell yet
        n = 0
    return max(1, n)
