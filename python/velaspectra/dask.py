"""Flatfiles of many record files with Dask: ``vela flatfile``'s table.

:func:`flatfile` reads each record file where it runs, computes its row
with the library's flatfile layer (the code ``vela flatfile`` runs) and
gathers one pandas DataFrame with the command's columns, one row per
record (or pair) and damping.  The work is a list of ``dask.delayed``
tasks, each a batch of files, so the same call runs

* in this process on threads, when there is no Dask client (the engine
  releases the interpreter lock, so the threads run side by side);
* on any ``distributed`` cluster when ``client=`` is given, or when a
  client is already the default (``with Client(...):``): a LocalCluster
  here, or Slurm/PBS through ``dask_jobqueue``, or Kubernetes through
  ``dask_kubernetes``, with no change to this code.

On a cluster every worker needs velaspectra installed and must see the
files at the same paths (a shared file system); nothing but file names and
result rows crosses the network.

Values are the engine's doubles: the table is, to the bit, what
``vela flatfile`` writes and what :func:`velaspectra.flatfile` returns for
the same files, whichever machine computed it.
"""

from __future__ import annotations

import math
import os
from typing import TYPE_CHECKING, Any, Optional, Sequence, Union


if TYPE_CHECKING:  # annotations only: pandas is optional
    import pandas

from ._api import DEFAULT_PERIODS, DEFAULT_SUBSTEPS, DEFAULT_UNITS
from ._flatfile import Item, _items, _Plan, frame, merged, rows_of


def _batch(plan: _Plan, items, errors: str):
    """The rows of a batch of items, in their order (runs on a worker)."""
    return rows_of(plan, items, 1, errors)


def flatfile(paths: Sequence[Item], periods: Any = DEFAULT_PERIODS, damping: Any = 5.0, *, client: Any = None,
             batch_size: Optional[int] = None, units: str = DEFAULT_UNITS,
             substeps: Union[str, int] = DEFAULT_SUBSTEPS, interp: str = "linear", layout: str = "wide",
             dt: Optional[float] = None, input_units: Optional[str] = None, demean: bool = False,
             measures: Optional[Sequence[str]] = None, rule: str = "trapezoid", sample_rule: str = "interpolate",
             bracket_rule: str = "crossing", bracket_threshold: float = 0.05, fourier: Any = None,
             errors: str = "raise", process: Optional[dict] = None,
             mask_unusable: bool = False) -> "pandas.DataFrame":
    """``vela flatfile``'s table of record files or pairs, computed by Dask.

    Parameters
    ----------
    paths, periods, damping, units, substeps, interp, layout, dt, input_units, demean, measures, rule,
    sample_rule, bracket_rule, bracket_threshold, fourier, errors, process,
    mask_unusable :
        As for :func:`velaspectra.flatfile`.
    client : distributed.Client, optional
        None uses the default client if one is active, else threads in
        this process.
    batch_size : int, optional
        Files (or pairs) per task; None: about sixteen tasks per worker (a short
        last task: no worker waits long for the others at the end).

    Returns
    -------
    pandas.DataFrame
        Rows in the order of ``paths``, dampings within a record; the
        command's columns and values, to the bit.
    """
    import dask

    items, pairs = _items(paths)
    if errors not in ("raise", "keep"):
        raise ValueError(f"errors must be 'raise' or 'keep', not {errors!r}")
    plan = _Plan(pairs, periods, damping, units, substeps, interp, layout, dt, input_units, demean, measures,
                 rule, sample_rule, bracket_rule, bracket_threshold, process, mask_unusable, fourier)
    if client is None:
        client = _default_client()
    if batch_size is None:
        workers = _worker_count(client)
        batch_size = max(1, math.ceil(len(items) / (16 * workers)))
    batches = [items[i:i + batch_size] for i in range(0, len(items), batch_size)]
    # Not pure: a file may change between two calls, and equal batches of
    # one call are still each computed (no result is taken for another's).
    tasks = [dask.delayed(_batch, pure=False)(plan, b, errors) for b in batches]
    if client is not None:
        parts = client.gather(client.compute(tasks))
    else:
        parts = dask.compute(*tasks, scheduler="threads")
    return frame(plan, *merged(parts))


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
