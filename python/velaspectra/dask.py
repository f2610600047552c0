"""Flatfiles of many record files with Dask.

:func:`flatfile` reads each record file where it runs, computes its spectra
with the engine, and gathers one pandas DataFrame, one row per record and
damping.  The work is a list of ``dask.delayed`` tasks, each a batch of
files, so the same call runs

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

from ._api import DEFAULT_PERIODS, period_set, read_record, spectra
from ._api import ground_motion as _ground_motion
from ._checks import as_dampings, as_periods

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


def _rows(paths, periods, pct, values, to_cm_s2, fmt, errors):
    """The flatfile rows of a batch of files, in their order (runs on a worker)."""
    read = []  # per path: (rec, units, acc) or the reason it failed
    for path in paths:
        try:
            rec = read_record(path, fmt)
            if to_cm_s2:
                read.append((rec, "cm/s^2", rec.acc_cm_s2()))
            else:
                read.append((rec, rec.units, rec.acc))
        except (OSError, ValueError) as exc:
            if errors == "raise":
                raise
            read.append(f"{type(exc).__name__}: {exc}")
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


def flatfile(paths, periods=DEFAULT_PERIODS, damping=5.0, *, client=None, values=("psa",),
             to_cm_s2=True, format=None, batch_size=None, errors="raise"):
    """A flatfile of record files: one row per file and damping.

    Args:
        paths: record file names (PEER AT2, SMC, COSMOS, K-NET, time,value
            text; see :func:`velaspectra.read_record`).
        periods: periods in seconds, distinct, or a set name (default
            "nga-west2").
        damping: percent of critical, a scalar or a sequence.
        client: a ``distributed.Client``; None uses the default client if
            one is active, else threads in this process.
        values: spectral quantities to tabulate, from "psa", "psv", "sd",
            "sv", "sa"; columns are named like ``psa_T0.2``.
        to_cm_s2: convert every record to cm/s^2 first (its header must
            give its units); False keeps each file's own units.
        format: force one record format for all files.
        batch_size: files per task; None: about four tasks per worker.
        errors: "raise" (the first bad file raises, naming it) or "keep"
            (a bad file gives rows of NaN with the reason in ``error``).

    Returns:
        pandas.DataFrame with columns record, station, component, format,
        units, dt, npts, damping, pga, pgv, pgd, error, then the spectral
        columns; rows in the order of ``paths``, dampings within a record.
    """
    import dask
    import pandas as pd

    paths = [os.fspath(p) for p in paths]
    per = as_periods(periods, period_set)
    pct, _ = as_dampings(damping)
    values = tuple(values)
    for v in values:
        if v not in VALUES:
            raise ValueError(f"unknown spectral value {v!r}; known: {', '.join(VALUES)}")
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep'")
    cols = _columns(values, per)
    if client is None:
        client = _default_client()
    if batch_size is None:
        workers = _worker_count(client)
        batch_size = max(1, math.ceil(len(paths) / (4 * workers)))
    batches = [paths[i:i + batch_size] for i in range(0, len(paths), batch_size)]
    # Not pure: a file may change between two calls, and equal batches of
    # one call are still each computed (no result is taken for another's).
    tasks = [dask.delayed(_rows, pure=False)(b, per, pct, values, to_cm_s2, format, errors) for b in batches]
    if client is not None:
        parts = client.gather(client.compute(tasks))
    else:
        parts = dask.compute(*tasks, scheduler="threads")
    rows = [r for part in parts for r in part]
    head = ["record", "station", "component", "format", "units", "dt", "npts", "damping",
            "pga", "pgv", "pgd", "error"]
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
