"""velaspectra.flatfile: the vela command's flatfile table, from Python.

Every row is computed by the library's flatfile layer, the very code
``vela flatfile`` runs: the same loading (units by the header, to cm/s^2),
the same pairing rule, the same column names and the same doubles.
"""

from __future__ import annotations

import os
import warnings
from typing import TYPE_CHECKING, Any, Optional, Sequence, Union

import numpy as np


if TYPE_CHECKING:  # annotations only: pandas is optional
    import pandas

from . import _core
from ._api import DEFAULT_PERIODS, DEFAULT_SUBSTEPS, DEFAULT_UNITS, PairWarning, RecordError, period_set
from ._checks import as_dampings, as_dt, as_interp, as_jobs, as_periods, as_substeps

# The measures a flatfile row can hold: (name, column, unit, definition,
# needs a pair, runs oscillators), the library's one table (measures.h;
# velaspectra.measure_table() shows it).
MEASURES = tuple(_core.MEASURES)

PathLike = Union[str, os.PathLike]
Item = Union[PathLike, Sequence[PathLike]]


def _items(paths) -> tuple:
    """(items as tuples of one or two paths, whether they are pairs)."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a sequence of record files or of (h1, h2) pairs, not one path")
    items = [p if isinstance(p, (str, bytes, os.PathLike)) else tuple(p) for p in paths]
    is_pair = [isinstance(p, tuple) for p in items]
    if any(is_pair) and not all(is_pair):
        raise ValueError("paths must be all single files or all (h1, h2) pairs")
    pairs = bool(items) and all(is_pair)
    out = []
    for k, p in enumerate(items):
        if pairs:
            if len(p) != 2:
                raise ValueError(f"paths[{k}] must be a pair of files (h1, h2), not {len(p)} items")
            out.append((os.fsdecode(p[0]), os.fsdecode(p[1])))
        else:
            out.append((os.fsdecode(p),))
    return out, pairs


class _Plan:
    """The checked arguments, as the layer takes them (picklable for Dask)."""

    def __init__(self, pairs, periods, damping, units, substeps, interp, layout, dt, input_units, demean,
                 measures=None, rule="trapezoid", sample_rule="interpolate", bracket_rule="crossing",
                 bracket_threshold=0.05, process=None, mask_unusable=False, fourier=None):
        self.pairs = pairs
        # The processing steps, by velaspectra.process's keywords.
        if process is not None:
            from ._process import process_options
            if not isinstance(process, dict):
                raise TypeError(f"process must be a dict of velaspectra.process's keywords, not "
                                f"{type(process).__name__}")
            process = process_options(**process)
        if mask_unusable and (process is None or not process["hp_hz"] > 0.0):
            raise ValueError("mask_unusable needs process={'highpass': ...}: the usable periods follow from it")
        self.process = process
        self.mask = bool(mask_unusable)
        if measures is None:
            measures = list(_core.DEFAULT_MEASURES)
        if isinstance(measures, str):
            measures = [measures]
        names = list(measures)
        for k, m in enumerate(names):
            if not isinstance(m, str):
                raise TypeError(f"measures[{k}] must be a measure's name (a string), not {type(m).__name__}")
        for arg, v in (("rule", rule), ("sample_rule", sample_rule), ("bracket_rule", bracket_rule)):
            if not isinstance(v, str):
                raise TypeError(f"{arg} must be a string, not {type(v).__name__}")
        from ._checks import as_real

        self.measures = {"measures": ",".join(names), "rule": rule, "sample_rule": sample_rule,
                         "bracket_rule": bracket_rule,
                         "bracket_threshold": as_real(bracket_threshold, "bracket_threshold")}
        if fourier is not None:
            from ._fourier import _frequencies

            self.measures["fourier"] = [float(f) for f in _frequencies(fourier)]
        self.periods = as_periods(periods, period_set)
        self.damping_pct, _ = as_dampings(damping)
        if not isinstance(units, str):
            raise TypeError(f"units must be a string ('g', 'cm/s2', 'm/s2'), not {type(units).__name__}")
        self.units = units
        self.substeps = as_substeps(substeps)
        self.interp = as_interp(interp)
        if layout not in ("wide", "long"):
            raise ValueError(f"layout must be 'wide' or 'long', not {layout!r}")
        self.layout = layout
        self.dt = None if dt is None else as_dt(dt)
        if input_units is not None and not isinstance(input_units, str):
            raise TypeError(f"input_units must be a string ('g', 'cm/s2', 'm/s2'), not {type(input_units).__name__}")
        self.input_units = input_units
        self.demean = bool(demean)
        self.columns, self.nid = _core.flatfile_columns(pairs, self.periods, self.damping_pct, units, layout,
                                                        self.measures, self.process, self.mask)


def _message(item, d) -> str:
    """What the command says on standard error for a failed item."""
    names = list(item)
    where = names[d["index"]] if d["index"] < len(names) else None
    detail = (f"{where}: " + (f"line {d['line']}: " if d["line"] else "") + d["message"]) if where else d["message"]
    return f"{names[0]} + {names[1]}: {detail}" if len(names) == 2 else detail


def _failure(item, d, errors: str) -> str:
    """What a failed item raises (errors='raise') or the message the command prints for it."""
    k = d["index"]
    if "errno" in d:
        if errors == "raise":
            raise OSError(d["errno"], os.strerror(d["errno"]), d["file"])
        # As the command words it: a folder opens, and its read fails.
        return f"{item[k]}: cannot {d['verb']}: {os.strerror(d['errno'])}"
    if errors == "raise":
        path = item[k] if k < len(item) else " + ".join(item)
        raise RecordError(path, d["line"], d["problem"], d["message"])
    return _message(item, d)


def rows_of(plan: _Plan, items, jobs: int, errors: str, progress=None):
    """(columns, error messages, notes) of items, in their order, on ``jobs``
    of the engine's threads; ``progress(done, total)`` after each item when
    given.  A column is a float64 array, or a list where it holds text."""
    cols, failures, said = _core.flatfile_items(
        [list(i) for i in items], plan.periods, plan.damping_pct, plan.units, plan.substeps, plan.interp,
        plan.layout, plan.dt, plan.input_units, plan.demean, jobs, plan.measures, plan.process, plan.mask,
        errors == "raise", progress)
    errs = [_failure(items[k], d, errors) for k, d in failures]
    notes = [" + ".join(items[k]) + ": " + note for k, note in said]
    return cols, errs, notes


def merged(parts):
    """The columns of several rows_of results, end to end."""
    parts = list(parts)
    if len(parts) == 1:
        return parts[0]
    cols = []
    for pieces in zip(*(p[0] for p in parts)):
        if all(isinstance(c, np.ndarray) for c in pieces):
            cols.append(np.concatenate(pieces))
        else:
            cols.append([v for c in pieces for v in (c.tolist() if isinstance(c, np.ndarray) else c)])
    errs = [e for p in parts for e in p[1]]
    notes = [n for p in parts for n in p[2]]
    return cols, errs, notes


def frame(plan: _Plan, cols, errs, notes):
    """The DataFrame of the columns, with the command's column names."""
    import pandas as pd

    if len(cols) and len(cols[0]):
        df = pd.DataFrame(dict(zip(plan.columns, cols)), columns=list(plan.columns))
    else:
        df = pd.DataFrame([], columns=list(plan.columns))
    for n in notes:
        # A pair's notes start with its cut, if any; a record's are the
        # Fourier columns' empty cells.
        warnings.warn(n, PairWarning if plan.pairs else UserWarning, stacklevel=3)
    df.attrs["errors"] = list(errs)
    return df


def flatfile(paths: Sequence[Item], periods: Any = DEFAULT_PERIODS, damping: Any = 5.0, *,
             units: str = DEFAULT_UNITS, substeps: Union[str, int] = DEFAULT_SUBSTEPS, interp: str = "linear",
             layout: str = "wide", dt: Optional[float] = None, input_units: Optional[str] = None,
             demean: bool = False, measures: Optional[Sequence[str]] = None, rule: str = "trapezoid",
             sample_rule: str = "interpolate", bracket_rule: str = "crossing", bracket_threshold: float = 0.05,
             fourier: Any = None, jobs: Optional[int] = None, progress: Union[bool, Any] = False,
             errors: str = "raise", process: Optional[dict] = None,
             mask_unusable: bool = False) -> "pandas.DataFrame":
    """The whole flatfile row of records or pairs: ``vela flatfile``'s table.

    Parameters
    ----------
    paths : sequence
        Record files (any format :func:`velaspectra.read_record` reads;
        one value a line with ``dt``), or ``(h1, h2)`` pairs of them.  A
        file of several components gives rows for each;
        ``"FILE#COMPONENT"`` names one.
    periods : str or array_like
        Periods of the PSA columns, s, distinct; or a set name (default
        "nga-west2").
    damping : float or array_like
        Percent of critical: a row per damping.
    units : str
        Unit of PSA and PGA: ``"g"`` (default), ``"cm/s2"``, ``"m/s2"``.
    substeps : {"auto", "off"} or int
        As for :func:`velaspectra.spectrum`; ``"auto"`` by default.
    interp : {"linear", "sinc"}
        The record between samples where k > 1.
    layout : {"wide", "long"}
        ``"wide"``: a row per record (or pair) and damping, a column per
        quantity (``pga_g``, ``pgv_cm_s``, ``pgd_cm``, ``psa_g_T0.010``,
        ...; pairs: ``h1_``, ``h2_``, ``gm_`` and ``rotd50_`` columns).
        ``"long"``: a row per record, damping and quantity, with columns
        quantity, period_s (NaN for a scalar measure), unit, value.
    dt : float, optional
        Step of one-value-a-line files, s (``vela --dt``).
    input_units : str, optional
        Units of files that do not state theirs (``vela --input-units``).
    demean : bool
        Subtract each record's mean first (``vela --demean``).
    measures : sequence of str, optional
        The scalar measures, by name (see :func:`velaspectra.measure_table`), or
        ``"all"``; default PGA, PGV, PGD, Ia, D5-75, D5-95, CAV
        (``vela flatfile --measures``); :func:`velaspectra.measures` names
        the same rules.
    rule : {"trapezoid", "linear"}
        Integrals of a^2 and |a| (Arias intensity, CAV): the trapezoid of
        the samples (the default, as every peer integrates) or exact for
        the record linear between samples.
    sample_rule : {"interpolate", "inside", "nearest"}
        Husid times and durations: H linear between samples (default), or
        the peers' sample rules.
    bracket_rule : {"crossing", "samples"}
        Bracketed duration: from the first to the last interpolated
        crossing of the threshold (default), or first to last sample above.
    bracket_threshold : float
        The bracketed duration's threshold of |a|, g (0.05).
    fourier : str or array_like, optional
        Centre frequencies, Hz, distinct, or a set name
        (``"nga-west2-eas"``): Fourier columns after the PSA columns
        (``vela flatfile --fourier``), the smoothed FAS of a record
        (``fas_g_s_f1.023``) or the EAS of a pair (``eas_g_s_f1.023``), in
        ``units`` times s, as :func:`velaspectra.fourier` gives them with
        its defaults (nfft the next power of two, no taper, Konno-Ohmachi
        b = 188.5, c = 3, at least 3 bins a window, else NaN); the long
        layout then has a frequency_hz column.  None (default): none.
    jobs : int, optional
        Records computed at once; None: every CPU this process may use.
    progress : bool or callable
        False; True for a progress line on standard error; or a callable
        ``progress(done, total)`` called after each record (or pair).
    errors : {"raise", "keep"}
        ``"raise"``: the first bad file raises (:class:`RecordError`
        naming the file and line, OSError when unreadable).  ``"keep"``: as
        the command, a bad record is left out and its message, the one the
        command prints, is listed in ``DataFrame.attrs["errors"]``.
    process : dict, optional
        Process each record (each component) before its row, as
        :func:`velaspectra.process` does with these keywords (``{"detrend":
        "linear", "taper": 0.05, "highpass": 0.1, "lowpass": 25, "baseline":
        True}``; ``vela flatfile --highpass ...``); the row then ends with
        hp_hz, lp_hz, order, npass, nroll and luf_hz (h1_ and h2_ for pairs).
    mask_unusable : bool
        With a high-pass: PSA of periods above 1 / LUF left empty (NaN),
        and a ``masked`` column saying so (``--mask-unusable``).

    Returns
    -------
    pandas.DataFrame
        The command's columns and values, to the bit.

    Warns
    -----
    PairWarning
        For a pair whose components differ in length (both were cut to the
        shorter), as the command says it on standard error.
    """
    from ._api import default_jobs

    items, pairs = _items(paths)
    if errors not in ("raise", "keep"):
        raise ValueError(f"errors must be 'raise' or 'keep', not {errors!r}")
    plan = _Plan(pairs, periods, damping, units, substeps, interp, layout, dt, input_units, demean, measures,
                 rule, sample_rule, bracket_rule, bracket_threshold, process, mask_unusable, fourier)
    jobs = as_jobs(jobs, default_jobs())
    if progress is True:
        from ._api import _StderrProgress

        progress = _StderrProgress()
    elif progress is False or progress is None:
        progress = None
    elif not callable(progress):
        raise TypeError("progress must be True, False or a callable(done, total)")
    return frame(plan, *rows_of(plan, items, jobs, errors, progress))


def _conventions() -> str:
    """The measures' table as help() shows it under flatfile()."""
    lines = ["", "    Notes", "    -----", "    The measures (``measures=``), with the units of their columns (an",
             "    acceleration in ``units``); the samples are cm/s^2, linear between",
             "    samples; sums run in sample order, so values are reproducible to the bit:", ""]
    husid = [m for m in MEASURES if m[0][0] == "t" and m[0][1:].isdigit()]
    for name, column, unit, definition, _pair, spectral in MEASURES:
        if husid and name == husid[0][0]:
            name = f"{husid[0][0]} .. {husid[-1][0]}"
        elif any(name == h[0] for h in husid):
            continue
        lines.append(f"    {name} ({unit}){' [oscillators]' if spectral else ''}")
        lines.append(f"        {definition}")
    lines += ["", "    Pairs: the components must share their time step exactly; the longer",
              "    is cut to the shorter (a PairWarning says so).  Each measure is given",
              "    for H1, H2, their geometric mean sqrt(H1 H2) and the RotD50 of the",
              "    rotated record a1 cos t + a2 sin t over 180 angles, as vela rotd."]
    return "\n".join(lines) + "\n"


flatfile.__doc__ = (flatfile.__doc__ or "") + _conventions()
