"""The public functions of velaspectra over the C engine (see __init__)."""

from __future__ import annotations

import os
import sys
import warnings
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Callable, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt


if TYPE_CHECKING:  # annotations only: pandas and xarray are optional
    import pandas
    import xarray

from . import _core
from ._checks import (
    as_dampings,
    as_dt,
    as_float_array,
    as_interp,
    as_jobs,
    as_periods,
    as_real,
    as_samples,
    as_substeps,
)

#: Standard gravity, cm/s^2 per g: ``scale=G`` turns samples in g into cm/s^2.
G = 980.665

#: The period set used when none is given (the library's default).
DEFAULT_PERIODS: str = _core.DEFAULT_PERIODS

#: Sub-steps when none are given: ``"auto"``, as the vela command (the
#: ground-motion databases' rule); ``"off"`` on request.
DEFAULT_SUBSTEPS: str = "auto"

#: The unit of accelerations in tables (``to_frame``), as the command's
#: ``--units`` default.
DEFAULT_UNITS: str = _core.DEFAULT_UNITS

#: The working unit of every result: samples are converted to it first.
WORKING_UNITS = "cm/s^2"

Periods = Union[str, npt.ArrayLike]
Damping = Union[float, npt.ArrayLike]
Substeps = Union[str, int]


class PairWarning(UserWarning):
    """Two components of unequal length were cut to the shorter (the
    library's pairing rule, as ``vela rotd`` says it on standard error)."""


def _frozen(a: np.ndarray) -> np.ndarray:
    a.setflags(write=False)
    return a


def _pandas():
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - Debian's python3-pandas
        raise ImportError("to_frame() needs pandas (Debian: python3-pandas)") from None
    return pd


def _xarray():
    try:
        import xarray as xr
    except ImportError:
        raise ImportError("to_xarray() needs xarray (Debian: python3-xarray)") from None
    return xr


def _per(units: str) -> float:
    """cm/s^2 in one output unit: the command divides by it once."""
    return float(_core.accel_per(units))


def _col(what: str, dim: str, units: str, period: Optional[float] = None) -> str:
    """The library's column name (the vela command's)."""
    return _core.column_name(what, dim, units, period)


# The spectral fields of a point with their dimension, in the order of
# ``vela spectrum``'s long layout: the library's table.
_POINT_DIMS = tuple(tuple(c) for c in _core.POINT_COLUMNS)
_GROUND_DIMS = tuple(tuple(c) for c in _core.GROUND_COLUMNS)
_QUANTITIES = tuple(n for n, _ in _POINT_DIMS[:_core.SPECTRAL_QUANTITIES])
_UNIT_OF_DIM = {"length": "cm", "velocity": "cm/s", "accel": WORKING_UNITS, "time": "s"}


def _in_unit(values: np.ndarray, dim: str, per: float) -> np.ndarray:
    """An acceleration divided once by the unit, as the command prints it."""
    return values / per if dim == "accel" else values


@dataclass(frozen=True)
class GroundMotion:
    """Peak ground motion of one record.

    ``pga`` is the largest |sample|; ``pgv`` and ``pgd`` integrate the
    record as the oscillators see it (linear between samples, from rest, no
    baseline correction).

    Attributes
    ----------
    pga, pgv, pgd : float
        In cm/s^2, cm/s and cm (the working unit; see ``units``).
    t_pga, t_pgv, t_pgd : float
        Times of the peaks, s from the first sample; -1 where none.
    units : str
        The unit of ``pga``, ``"cm/s^2"``.
    """

    pga: float
    pgv: float
    pgd: float
    t_pga: float
    t_pgv: float
    t_pgd: float
    units: str = WORKING_UNITS

    def to_frame(self, units: str = DEFAULT_UNITS) -> "pandas.DataFrame":
        """One row with the command's column names (``pga_g``, ``pgv_cm_s``, ...).

        Parameters
        ----------
        units : str
            Unit of PGA in the table: ``"g"`` (default), ``"cm/s2"`` or ``"m/s2"``.

        Returns
        -------
        pandas.DataFrame
        """
        pd = _pandas()
        per = _per(units)
        row = {_col(n, d, units): float(_in_unit(np.float64(getattr(self, n)), d, per)) for n, d in _GROUND_DIMS}
        row.update({_col("t_" + n, "time", units): getattr(self, "t_" + n) for n, _ in _GROUND_DIMS})
        return pd.DataFrame([row])

    def to_xarray(self) -> "xarray.Dataset":
        """An ``xarray.Dataset`` of the peaks and their times, with units."""
        xr = _xarray()
        data = {n: ((), getattr(self, n), {"units": _UNIT_OF_DIM[d]}) for n, d in _GROUND_DIMS}
        data.update({"t_" + n: ((), getattr(self, "t_" + n), {"units": "s"}) for n, _ in _GROUND_DIMS})
        return xr.Dataset(data)


@dataclass(frozen=True, eq=False)
class Spectrum:
    """Response spectra of one record.

    Every spectral array has shape ``(len(damping), len(periods))``: row j is
    damping ``damping[j]``, column i period ``periods[i]``.  The samples were
    in ``units`` (always cm/s^2: records and ``units=`` are converted to it
    first), so ``sd`` is in cm, ``sv`` and ``psv`` in cm/s, ``sa`` and
    ``psa`` in cm/s^2.  Peak times ``t_*`` are in seconds from the first
    sample (sample index times dt, on the grid of dt / k where a period ran
    on k sub-steps), and -1 where no peak was recorded (then the peak value
    is 0 and the index ``i_*`` is -1).

    Attributes
    ----------
    periods : ndarray, shape (nper,)
        Natural periods, s.
    damping : ndarray, shape (ndamp,)
        Damping ratios in percent of critical.
    dt : float
        Sample interval, s.
    sd, sv, sa : ndarray
        Peak relative displacement, relative velocity and absolute
        acceleration of the mass.
    psv, psa : ndarray
        Pseudo-spectral velocity omega * sd (omega = 2 pi / T) and
        acceleration omega * psv.
    t_sd, t_sv, t_sa : ndarray
        Time of each peak, s.
    i_sd, i_sv, i_sa : ndarray of int32
        Sample index of each peak, on the grid of dt / k.
    k : ndarray of int32
        The sub-steps each point ran on (1: the samples as given).
    units : str
        The unit of the samples, ``"cm/s^2"``; :meth:`unit_of` gives each
        field's.
    record, component : str
        The record's path and component when computed from a
        :class:`Record`, else "".
    ground : GroundMotion or None
        PGA, PGV and PGD of the same samples.
    """

    periods: np.ndarray
    damping: np.ndarray
    dt: float
    sd: np.ndarray
    sv: np.ndarray
    sa: np.ndarray
    psv: np.ndarray
    psa: np.ndarray
    t_sd: np.ndarray
    t_sv: np.ndarray
    t_sa: np.ndarray
    i_sd: np.ndarray
    i_sv: np.ndarray
    i_sa: np.ndarray
    k: np.ndarray
    units: str = WORKING_UNITS
    record: str = ""
    component: str = ""
    ground: Optional[GroundMotion] = None

    FIELDS = ("sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa", "i_sd", "i_sv", "i_sa", "k")

    @classmethod
    def _from_points(cls, points, periods, damping_pct, dt, record="", component="", ground=None):
        cols = {f: _frozen(np.ascontiguousarray(points[f])) for f in cls.FIELDS}
        return cls(periods=_frozen(periods.copy()), damping=_frozen(damping_pct.copy()), dt=dt, record=record,
                   component=component, ground=ground, **cols)

    def unit_of(self, name: str) -> str:
        """The unit of a field: ``"cm"`` for ``sd``, ``"cm/s^2"`` for ``psa``, ``"s"`` for ``t_sd``, "" for
        counts and indices."""
        return dict((n, _UNIT_OF_DIM[d]) for n, d in _POINT_DIMS).get(name, "")

    def to_frame(self, units: str = DEFAULT_UNITS, layout: str = "long",
                 quantity: str = "psa") -> "pandas.DataFrame":
        """The spectra as ``vela spectrum`` tabulates them, same columns, same doubles.

        Parameters
        ----------
        units : str
            Unit of Sa, PSA and PGA: ``"g"`` (default), ``"cm/s2"``, ``"m/s2"``.
        layout : {"long", "wide"}
            ``"long"``: a row per damping and period (record, component,
            damping_pct, period_s, sd_cm, sv_cm_s, sa_g, psv_cm_s, psa_g,
            t_sd_s, t_sv_s, t_sa_s, substeps).  ``"wide"``: a row per
            damping, PGA, PGV, PGD and a column per period
            (``psa_g_T0.200``).
        quantity : str
            What the wide layout tabulates: sd, sv, sa, psv or psa.

        Returns
        -------
        pandas.DataFrame
        """
        pd = _pandas()
        per = _per(units)
        nd, npr = self.sd.shape
        dims = dict(_POINT_DIMS)
        if layout == "long":
            data = {"record": [self.record] * (nd * npr), "component": [self.component] * (nd * npr),
                    "damping_pct": np.repeat(self.damping, npr), "period_s": np.tile(self.periods, nd)}
            for n, d in _POINT_DIMS:
                data[_col(n, d, units)] = _in_unit(getattr(self, n), d, per).ravel()
            data["substeps"] = self.k.ravel()
            return pd.DataFrame(data)
        if layout != "wide":
            raise ValueError(f"layout must be 'long' or 'wide', not {layout!r}")
        if quantity not in _QUANTITIES:
            raise ValueError(f"quantity must be one of {', '.join(_QUANTITIES)}, not {quantity!r}")
        data = {"record": [self.record] * nd, "component": [self.component] * nd, "damping_pct": self.damping}
        if self.ground is not None:
            for n, d in _GROUND_DIMS:
                data[_col(n, d, units)] = np.full(nd, _in_unit(np.float64(getattr(self.ground, n)), d, per))
        _, first = np.unique(self.periods, return_index=True)
        values = _in_unit(getattr(self, quantity), dims[quantity], per)
        for i in sorted(first):
            data[_col(quantity, dims[quantity], units, float(self.periods[i]))] = values[:, i]
        return pd.DataFrame(data)

    def to_xarray(self) -> "xarray.Dataset":
        """An ``xarray.Dataset`` over (damping, period), each field with its unit."""
        xr = _xarray()
        coords = {"damping": ("damping", self.damping, {"units": "percent of critical"}),
                  "period": ("period", self.periods, {"units": "s"})}
        data = {f: (("damping", "period"), getattr(self, f), {"units": self.unit_of(f)}) for f in self.FIELDS}
        return xr.Dataset(data, coords=coords, attrs={"dt": self.dt, "record": self.record,
                                                      "component": self.component})


@dataclass(frozen=True, eq=False)
class Record:
    """One accelerogram read by :func:`read_record`, with its units.

    Functions given a Record use its samples in cm/s^2 (``acc`` times
    ``scale_to_cm_s2``, one product each, minus the mean when read with
    ``demean=True``), exactly as the vela command converts the same file.

    Attributes
    ----------
    acc : ndarray
        The samples as the file gives them, in ``units`` (float64, 1-D).
    dt : float
        Sample interval, s.
    units : str
        ``"g"``, ``"cm/s^2"``, ``"m/s^2"``, or ``"unknown"`` when the file
        does not say and none were given.
    scale_to_cm_s2 : float or None
        The factor that turns ``acc`` into cm/s^2 (980.665 for g); None
        for unknown units.
    station, component : str
        From the header, "" when it does not say.
    format : str
        ``"at2"``, ``"smc"``, ``"cosmos"``, ``"knet"``, ``"csv"`` or
        ``"plain"`` (one value a line).
    path : str
        The file read.
    demeaned : bool
        Whether the mean was subtracted from the cm/s^2 samples.
    mean_cm_s2 : float
        Their mean before that, cm/s^2.
    """

    acc: np.ndarray
    dt: float
    units: str
    scale_to_cm_s2: Optional[float]
    station: str
    component: str
    format: str
    path: str
    count_scale: str = field(default="", repr=False)
    samples_cm_s2: Optional[np.ndarray] = field(default=None, repr=False)
    demeaned: bool = False
    mean_cm_s2: float = field(default=0.0, repr=False)

    def acc_cm_s2(self) -> np.ndarray:
        """The samples in cm/s^2, as every function uses them.

        Raises
        ------
        ValueError
            When the record does not say its units.
        """
        if self.scale_to_cm_s2 is None:
            raise ValueError(f"{self.path}: the record does not say its units: read it with "
                             "read_record(path, units='g') (or 'cm/s2', 'm/s2')")
        if self.samples_cm_s2 is not None:
            return self.samples_cm_s2
        return self.acc * self.scale_to_cm_s2


class RecordError(ValueError):
    """A record file the readers refuse.

    Attributes
    ----------
    path : str
        The file.
    line : int
        The line of the problem, 0 when none applies.
    problem : str
        unknown_format, bad_header, bad_value, count_mismatch, truncated,
        uneven_step, unreadable or refused.
    message : str
        What was wrong, without the file and line.

    Notes
    -----
    It survives pickling with its attributes, so that ``except RecordError``
    works on results gathered from a process cluster.
    """

    def __init__(self, path: str, line: int, problem: str, message: str):
        where = f"{path}:{line}" if line else f"{path}"
        super().__init__(f"{where}: {message}")
        self.path = path
        self.line = line
        self.problem = problem
        self.message = message

    def __reduce__(self):
        return (type(self), (self.path, self.line, self.problem, self.message))


def period_set(name: str) -> np.ndarray:
    """The named period list of the library, s, as a new float64 array.

    Parameters
    ----------
    name : str
        ``"nga-west2"`` (111 periods, 0.01 to 20 s, increasing), ``"long"``
        (the 96 periods of specfloat's default list, unsorted, with
        repeats) or ``"short"`` (11 periods, 0.1 to 3 s); :func:`period_sets`
        lists them.

    Returns
    -------
    ndarray
    """
    if not isinstance(name, str):
        raise TypeError(f"a period set is named by a string, not {type(name).__name__}")
    names = _core.period_set_names()
    if name not in names:
        raise ValueError(f"unknown period set {name!r}; known: {', '.join(names)}")
    return _core.period_set(name)


def period_sets() -> list:
    """The names :func:`period_set` knows."""
    return list(_core.period_set_names())


def from_g(acc: npt.ArrayLike) -> np.ndarray:
    """Samples in g as cm/s^2 (acc * 980.665, one product each), float64."""
    return as_samples(acc, scale=G)


def _unit_factor(units: Optional[str], scale: float, name: str = "units") -> float:
    """The one factor on each sample: the unit's cm/s^2, or ``scale``."""
    scale = as_real(scale, "scale")
    if units is None:
        return scale
    if not isinstance(units, str):
        raise TypeError(f"{name} must be a string ('g', 'cm/s2', 'm/s2'), not {type(units).__name__}")
    try:
        per = _per(units)
    except ValueError:
        raise ValueError(f"{name} must be 'g', 'cm/s2' or 'm/s2', not {units!r}") from None
    if scale != 1.0:
        raise ValueError(f"give {name}= or scale=, not both")
    return per


def _record_samples(rec: Record, units: Optional[str], scale: float, name: str) -> np.ndarray:
    """A Record's cm/s^2 samples: its units decide, not the caller."""
    if units is not None or as_real(scale, "scale") != 1.0:
        raise ValueError(f"{name} is a Record, which carries its units ({rec.units}): "
                         "give units= or scale= with arrays only")
    if rec.scale_to_cm_s2 is None:
        raise ValueError(f"{name} ({rec.path}) does not state its units: read it with "
                         "read_record(path, units='g') (or 'cm/s2', 'm/s2')")
    return as_samples(rec.acc_cm_s2(), name)


def _samples(acc, dt, units, scale, name="acc"):
    """(samples in cm/s^2, dt, record path, component) of an array or a Record."""
    if isinstance(acc, Record):
        return (_record_samples(acc, units, scale, name), acc.dt if dt is None else dt, acc.path,
                acc.component)
    return as_samples(acc, name, _unit_factor(units, scale)), dt, "", ""


def _ground(a: np.ndarray, dt: float) -> GroundMotion:
    return GroundMotion(*_core.ground_motion(a, dt))


def spectrum(acc: Union[npt.ArrayLike, Record], dt: Optional[float] = None, periods: Periods = DEFAULT_PERIODS,
             damping: Damping = 5.0, *, units: Optional[str] = None, scale: float = 1.0, threads: int = 1,
             substeps: Substeps = DEFAULT_SUBSTEPS, interp: str = "linear") -> Spectrum:
    """Response spectra of one record.

    Parameters
    ----------
    acc : array_like or Record
        Ground acceleration samples, 1-D, any real dtype that converts to
        float64 exactly (float64/32/16, integers up to 2**53); or a
        :class:`Record`, whose units convert it to cm/s^2 and whose dt is
        then the default.
    dt : float
        Sample interval in seconds (> 0, finite).
    periods : str or array_like
        Natural periods in seconds (> 0), or the name of a library set
        (see :func:`period_set`).  Every entry is computed and kept in
        order, repeats included.
    damping : float or array_like
        Damping in percent of critical (5.0 means 5 %), each in [0, 100).
    units : str, optional
        The unit of array samples: ``"g"``, ``"cm/s2"`` or ``"m/s2"``; they
        are converted to cm/s^2 (one product each).  Default: the samples
        are in cm/s^2 already.
    scale : float
        Instead of ``units``: a factor applied to each sample first, which
        must make them cm/s^2 (``G`` for samples in g).
    threads : int
        Threads the engine splits the points over (1: this one).
    substeps : {"auto", "off"} or int
        ``"auto"`` (the default, as ``vela spectrum``: the ground-motion
        databases' rule, periods T < 10 dt run on k = floor(10 dt / T -
        0.01) + 1 sub-steps), ``"off"`` (peaks at the samples, the bits of
        the one-period code and of ``specfloat``) or a whole number K from
        1 to 1000 for every period.
    interp : {"linear", "sinc"}
        How the record is taken between samples on sub-steps: linear (what
        the recursion assumes) or band-limited, resampled through its FFT.

    Returns
    -------
    Spectrum
        Arrays of shape (ndamp, nper) in cm, cm/s, cm/s^2: the exact
        doubles of the C engine (vela_spectrum).

    Raises
    ------
    TypeError
        For data that are not real numbers.
    ValueError
        For any value out of range, naming the argument.
    """
    a, dt, path, comp = _samples(acc, dt, units, scale)
    dt = as_dt(dt)
    per = as_periods(periods, period_set)
    pct, frac = as_dampings(damping)
    threads = as_jobs(threads, 1, "threads")
    pts = _core.spectrum(a, dt, per, frac, threads, as_substeps(substeps), as_interp(interp))
    return Spectrum._from_points(pts, per, pct, dt, path, comp, _ground(a, dt))


@dataclass(frozen=True, eq=False)
class RotD:
    """Orientation-independent spectra of two horizontal components.

    The record is rotated by each grid angle theta (degrees, from component
    1 toward component 2: a1 cos theta + a2 sin theta); D(theta) is the peak
    relative displacement of the rotated record, PSA(theta) = D w^2.
    RotDp is the p-th percentile of those over the grid (linear between
    order statistics: RotD50 of 180 angles lies halfway between the 90th
    and 91st smallest; RotD0 the minimum, RotD100 the maximum).  Units:
    the samples were cm/s^2 (``units``), so D is in cm and PSA in cm/s^2.

    Attributes
    ----------
    periods, damping, percentiles, angles : ndarray
        Periods (s), dampings (percent), the p of each RotDp, the grid
        angles (degrees).
    dt : float
        Sample interval, s.
    nn : int
        Samples used of each component (the shorter length; see
        :func:`rotd`).
    sd, psa : ndarray, shape (npct, ndamp, nper)
        RotDp of D (cm) and of PSA (cm/s^2); ``psa[k]`` is the spectrum of
        ``percentiles[k]``.
    sd_min, sd_max, psa_min, psa_max : ndarray, shape (ndamp, nper)
        RotD0 and RotD100.
    angle_min, angle_max : ndarray, shape (ndamp, nper)
        Their angles (the smallest on a tie).
    pga, pgv, pgd : ndarray, shape (npct,)
        The percentiles of the rotated record's own peaks (cm/s^2, cm/s, cm).
    ground_extremes : dict
        {"pga": (min, max, angle_min, angle_max), "pgv": ..., "pgd": ...}.
    gmrotd_sd, gmrotd_psa, gmroti_sd, gmroti_psa : ndarray or None
        (ndamp, nper) GMRotD and GMRotI of ``gm_percentile``; theta_star
        (ndamp,) the GMRotI angle; all None unless ``gmrot``.
    sd_theta, ground_theta : ndarray or None
        D (ndamp, nper, na) and the ground peaks (3, na) at every angle,
        when ``keep_theta``.
    k : ndarray of int32, shape (ndamp, nper)
        The sub-steps each point ran on.
    units : str
        ``"cm/s^2"``, the unit of the samples.
    records, components : tuple of str
        Paths and components of the two Records, "" for arrays.
    note : str
        What the pairing rule did ("" when the lengths agreed).
    """

    periods: np.ndarray
    damping: np.ndarray
    percentiles: np.ndarray
    angles: np.ndarray
    dt: float
    nn: int
    sd: np.ndarray
    psa: np.ndarray
    sd_min: np.ndarray
    sd_max: np.ndarray
    psa_min: np.ndarray
    psa_max: np.ndarray
    angle_min: np.ndarray
    angle_max: np.ndarray
    pga: np.ndarray
    pgv: np.ndarray
    pgd: np.ndarray
    ground_extremes: dict
    gm_percentile: float
    gmrotd_sd: Optional[np.ndarray] = None
    gmrotd_psa: Optional[np.ndarray] = None
    gmroti_sd: Optional[np.ndarray] = None
    gmroti_psa: Optional[np.ndarray] = None
    theta_star: Optional[np.ndarray] = None
    sd_theta: Optional[np.ndarray] = None
    ground_theta: Optional[np.ndarray] = None
    k: Optional[np.ndarray] = None
    units: str = WORKING_UNITS
    records: tuple = ("", "")
    components: tuple = ("", "")
    note: str = ""

    def unit_of(self, name: str) -> str:
        """The unit of a field: ``"cm"`` for the ``sd`` fields, ``"cm/s^2"`` for the ``psa`` ones and
        ``pga``, ``"cm/s"`` for ``pgv``, ``"degree"`` for angles, "" for counts."""
        if name.startswith(("sd", "gmrotd_sd", "gmroti_sd")) or name == "pgd":
            return "cm"
        if "psa" in name or name == "pga":
            return self.units
        if name == "pgv":
            return "cm/s"
        if name.startswith(("angle", "theta")) or name == "angles":
            return "degree"
        return ""

    def psa_at(self, percentile: float) -> np.ndarray:
        """The (ndamp, nper) PSA spectrum of one of the computed percentiles."""
        hits = np.flatnonzero(self.percentiles == percentile)
        if hits.size == 0:
            raise KeyError(f"percentile {percentile} was not computed ({self.percentiles.tolist()})")
        return self.psa[hits[0]]

    def _ids(self, n: int) -> dict:
        return {"record_h1": [self.records[0]] * n, "component_h1": [self.components[0]] * n,
                "record_h2": [self.records[1]] * n, "component_h2": [self.components[1]] * n}

    def to_frame(self, units: str = DEFAULT_UNITS, layout: str = "long", quantity: str = "psa",
                 ground_motion: bool = False) -> "pandas.DataFrame":
        """The spectra as ``vela rotd`` tabulates them, same columns, same doubles.

        Parameters
        ----------
        units : str
            Unit of PSA and PGA: ``"g"`` (default), ``"cm/s2"``, ``"m/s2"``.
        layout : {"long", "wide"}
            ``"long"``: a row per damping and period (rotd50_sd_cm, ...,
            rotd50_psa_g, ..., angle_rotd00_deg, angle_rotd100_deg,
            substeps, and the GMRot columns when computed).  ``"wide"``: a
            row per damping, the rotated PGA, PGV, PGD and a column per
            percentile and period (``rotd50_psa_g_T0.200``).
        quantity : {"psa", "sd"}
            What the wide layout tabulates.
        ground_motion : bool
            Long layout: add the rotated PGA, PGV and PGD percentiles to
            every row (``vela rotd -g``).

        Returns
        -------
        pandas.DataFrame
        """
        pd = _pandas()
        per = _per(units)
        nd, npr = self.sd_min.shape
        names = [_core.pct_name(float(p)) for p in self.percentiles]
        gm = self.gmrotd_sd is not None
        gname = "gm" + _core.pct_name(float(self.gm_percentile))
        ground = {}
        for g, d in _GROUND_DIMS:
            for k, n in enumerate(names):
                ground[_col(f"{n}_{g}", d, units)] = float(_in_unit(getattr(self, g)[k], d, per))
        if layout == "long":
            data = self._ids(nd * npr)
            data["damping_pct"] = np.repeat(self.damping, npr)
            data["period_s"] = np.tile(self.periods, nd)
            for k, n in enumerate(names):
                data[_col(f"{n}_sd", "length", units)] = self.sd[k].ravel()
            for k, n in enumerate(names):
                data[_col(f"{n}_psa", "accel", units)] = (self.psa[k] / per).ravel()
            data["angle_rotd00_deg"] = self.angle_min.ravel()
            data["angle_rotd100_deg"] = self.angle_max.ravel()
            data["substeps"] = self.k.ravel()
            if gm:
                for g in ("gmrotd", "gmroti"):
                    pre = g + gname[len("gmrotd"):]
                    data[_col(pre + "_sd", "length", units)] = getattr(self, g + "_sd").ravel()
                    data[_col(pre + "_psa", "accel", units)] = (getattr(self, g + "_psa") / per).ravel()
                data["theta_star_deg"] = np.repeat(self.theta_star, npr)
            if ground_motion:
                for c, v in ground.items():
                    data[c] = np.full(nd * npr, v)
            return pd.DataFrame(data)
        if layout != "wide":
            raise ValueError(f"layout must be 'long' or 'wide', not {layout!r}")
        if quantity not in ("psa", "sd"):
            raise ValueError(f"quantity must be psa or sd, not {quantity!r}")
        dim = "accel" if quantity == "psa" else "length"
        data = self._ids(nd)
        data["damping_pct"] = self.damping
        if gm:
            data["theta_star_deg"] = self.theta_star
        for c, v in ground.items():
            data[c] = np.full(nd, v)
        _, first = np.unique(self.periods, return_index=True)
        first = sorted(first)
        groups = [(n, _in_unit(getattr(self, quantity)[k], dim, per)) for k, n in enumerate(names)]
        if gm:
            for g in ("gmrotd", "gmroti"):
                groups.append((g + gname[len("gmrotd"):], _in_unit(getattr(self, f"{g}_{quantity}"), dim, per)))
        for n, values in groups:
            for i in first:
                data[_col(f"{n}_{quantity}", dim, units, float(self.periods[i]))] = values[:, i]
        return pd.DataFrame(data)

    def to_xarray(self) -> "xarray.Dataset":
        """An ``xarray.Dataset`` over (percentile, damping, period), with units."""
        xr = _xarray()
        coords = {"percentile": self.percentiles,
                  "damping": ("damping", self.damping, {"units": "percent of critical"}),
                  "period": ("period", self.periods, {"units": "s"})}
        dp = ("damping", "period")
        data = {"sd": (("percentile",) + dp, self.sd, {"units": "cm"}),
                "psa": (("percentile",) + dp, self.psa, {"units": self.units}),
                "sd_min": (dp, self.sd_min, {"units": "cm"}), "sd_max": (dp, self.sd_max, {"units": "cm"}),
                "psa_min": (dp, self.psa_min, {"units": self.units}),
                "psa_max": (dp, self.psa_max, {"units": self.units}),
                "angle_min": (dp, self.angle_min, {"units": "degree"}),
                "angle_max": (dp, self.angle_max, {"units": "degree"}),
                "k": (dp, self.k, {}),
                "pga": (("percentile",), self.pga, {"units": self.units}),
                "pgv": (("percentile",), self.pgv, {"units": "cm/s"}),
                "pgd": (("percentile",), self.pgd, {"units": "cm"})}
        return xr.Dataset(data, coords=coords, attrs={"dt": self.dt, "nn": self.nn})


@dataclass(frozen=True, eq=False)
class FixedSpectrum:
    """Fixed-point response spectra, as specfixed computes them.

    Arrays have shape ``(len(damping), len(periods))``.

    Attributes
    ----------
    sd, psv : ndarray
        In cm and cm/s when ``gal_scale`` turns the samples into cm/s^2
        (gal); NaN where the period has no usable integer coefficients
        (``usable`` False) or where the 32-bit recursion wrapped
        (``wrapped`` True).
    i_sd : ndarray of int32
        The sample index of the peak, -1 where none.
    """

    periods: np.ndarray
    damping: np.ndarray
    dt: float
    gal_scale: float
    gal2int_scale: float
    sd: np.ndarray
    psv: np.ndarray
    i_sd: np.ndarray
    usable: np.ndarray
    wrapped: np.ndarray

    def to_frame(self) -> "pandas.DataFrame":
        """A row per damping and period: damping_pct, period_s, sd_cm, psv_cm_s, i_sd, usable, wrapped."""
        pd = _pandas()
        nd, npr = self.sd.shape
        return pd.DataFrame({"damping_pct": np.repeat(self.damping, npr), "period_s": np.tile(self.periods, nd),
                             "sd_cm": self.sd.ravel(), "psv_cm_s": self.psv.ravel(), "i_sd": self.i_sd.ravel(),
                             "usable": self.usable.ravel(), "wrapped": self.wrapped.ravel()})

    def to_xarray(self) -> "xarray.Dataset":
        """An ``xarray.Dataset`` over (damping, period)."""
        xr = _xarray()
        dp = ("damping", "period")
        return xr.Dataset({"sd": (dp, self.sd, {"units": "cm"}), "psv": (dp, self.psv, {"units": "cm/s"}),
                           "i_sd": (dp, self.i_sd), "usable": (dp, self.usable), "wrapped": (dp, self.wrapped)},
                          coords={"damping": self.damping, "period": self.periods})


def spectrum_fixed(acc: Union[npt.ArrayLike, Record], dt: Optional[float] = None, periods: Periods = "long",
                   damping: Damping = 5.0, *, gal_scale: float = 1.0, gal2int_scale: float) -> FixedSpectrum:
    """The 32-bit fixed-point spectrum of specfixed, value for value.

    Each sample becomes the 16-bit integer trunc(acc * gal_scale *
    gal2int_scale + 0.5) (one count = 1 / gal2int_scale gal); the integer
    oscillator runs over those counts and Sd and PSV are scaled back to cm
    and cm/s.  Every damping is computed as a fresh specfixed run would
    compute it (the library's fixed-point state restarts for each), with
    the same doubles as specfixed prints.

    Parameters
    ----------
    acc : array_like or Record
        As for :func:`spectrum`, but taken as given: specfixed's own
        ``gal_scale`` converts (a Record gives its file values and dt).
    dt : float
        Sample interval, s (specfixed's dt is 1 / sps).
    periods : str or array_like
        s, or a set name; default "long", specfixed's own list.
    damping : float or array_like
        Percent of critical, each in [0, 100).
    gal_scale : float
        Factor to cm/s^2 (specfixed's gal_scale: G for samples in g).
    gal2int_scale : float
        Counts per gal (specfixed's Gal2Int_scale), > 0.

    Returns
    -------
    FixedSpectrum

    Raises
    ------
    ValueError
        When a sample does not fit 16 bits after scaling, or when a
        period's coefficients cannot be built (where specfixed stops with
        "Programming error").

    Notes
    -----
    Calls from several threads take turns.
    """
    if isinstance(acc, Record):
        acc, dt = acc.acc, (acc.dt if dt is None else dt)
    a = as_samples(acc, "acc")
    dt = as_dt(dt)
    per = as_periods(periods, period_set)
    pct, frac = as_dampings(damping)
    gal_scale = as_real(gal_scale, "gal_scale")
    g2i = as_real(gal2int_scale, "gal2int_scale")
    if not g2i > 0.0:
        raise ValueError(f"gal2int_scale must be above 0, not {g2i!r}")
    d = _core.spectrum_fixed(a, dt, per, frac, gal_scale, g2i)
    return FixedSpectrum(periods=_frozen(per.copy()), damping=_frozen(pct.copy()), dt=dt, gal_scale=gal_scale,
                         gal2int_scale=g2i, **{k: _frozen(v) for k, v in d.items()})


def _percent_list(values, name, allow_empty):
    scalar = np.ndim(values) == 0
    arr = as_float_array(np.atleast_1d(values) if scalar else values, name, allow_empty=allow_empty)
    bad = ~((arr >= 0.0) & (arr <= 100.0))
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        raise ValueError(f"{name}[{i}] = {arr[i]!r}: percentiles lie in 0 .. 100")
    return arr


def pair_rule(dt1: float, n1: int, dt2: float, n2: int) -> tuple:
    """The library's rule for two components, as every part of vela applies it.

    The components must share their time step exactly (rotation combines
    samples taken at the same instants; nothing is resampled), and when one
    is longer both are cut to the shorter length from the first sample.

    Returns
    -------
    (int, str)
        The samples used of each, and the note that says what was cut ("").

    Raises
    ------
    ValueError
        When the time steps differ.
    """
    nn, note = _core.pair_rule(float(dt1), int(n1), float(dt2), int(n2))
    return int(nn), note


def rotd(acc1: Union[npt.ArrayLike, Record], acc2: Union[npt.ArrayLike, Record], dt: Optional[float] = None,
         periods: Periods = DEFAULT_PERIODS, damping: Damping = 5.0, percentiles: npt.ArrayLike = (50, 100),
         gmrot: bool = False, angle_step: float = 1.0, *, units: Optional[str] = None, scale: float = 1.0,
         gm_percentile: float = 50.0, gmroti_max_period: Optional[float] = None, keep_theta: bool = False,
         threads: int = 1, substeps: Substeps = DEFAULT_SUBSTEPS, interp: str = "linear") -> RotD:
    """RotD (and GMRotD, GMRotI) spectra of two orthogonal horizontal components.

    Parameters
    ----------
    acc1, acc2 : array_like or Record
        The two components (arrays as for :func:`spectrum`, or two
        :class:`Record`, converted to cm/s^2 by their units).  They must
        share their sample interval; when one is longer, both are cut to
        the shorter (:func:`pair_rule`), with a :class:`PairWarning`.
    dt : float, optional
        Sample interval, s (default: the records').
    periods : str or array_like
        s, or a set name.
    damping : float or array_like
        Percent of critical.
    percentiles : array_like
        The p of each RotDp wanted, each in 0 .. 100 (default RotD50 and
        RotD100).
    gmrot : bool
        Also compute GMRotD and GMRotI of ``gm_percentile`` (GMRotI uses
        the periods up to ``gmroti_max_period`` s, or all).
    angle_step : float
        Degrees between grid angles; 180 / angle_step must be an even whole
        number (1.0: 180 angles, 0 to 179 degrees).
    units, scale :
        As for :func:`spectrum`, for arrays.
    keep_theta : bool
        Also return D(theta) and the ground peaks at every angle.
    threads : int
        Threads the library splits the periods over.
    substeps, interp :
        As for :func:`spectrum` (default ``"auto"``); a period's k applies
        to both components, and the rotated ground motion stays that of the
        samples.  ``RotD.k`` is the k of each point.

    Returns
    -------
    RotD
        The exact doubles of the C library (vela_rotd).
    """
    a1, dt1, p1, c1 = _samples(acc1, None, units, scale, "acc1")
    a2, dt2, p2, c2 = _samples(acc2, None, units, scale, "acc2")
    if dt is None:
        if dt1 is not None and dt2 is not None and dt1 != dt2:
            raise ValueError(f"the components have different sample intervals ({dt1!r} and {dt2!r} s)")
        dt = dt1 if dt1 is not None else dt2
    dt = as_dt(dt)
    nn, note = pair_rule(dt, a1.size, dt, a2.size)
    if note:
        warnings.warn(f"acc1, acc2: {note}", PairWarning, stacklevel=2)
    per = as_periods(periods, period_set)
    pct, frac = as_dampings(damping)
    ps = _percent_list(percentiles, "percentiles", allow_empty=True)
    step = as_real(angle_step, "angle_step")
    if not step > 0.0:
        raise ValueError(f"angle_step must be above 0 degrees, not {step!r}")
    gmp = float(_percent_list(gm_percentile, "gm_percentile", allow_empty=False)[0])
    if gmroti_max_period is None:
        tmax = 0.0
    else:
        tmax = as_real(gmroti_max_period, "gmroti_max_period")
        if not tmax > 0.0:
            raise ValueError(f"gmroti_max_period must be above 0 s, not {tmax!r}")
    threads = as_jobs(threads, 1, "threads")
    sub, how = as_substeps(substeps), as_interp(interp)
    if not hasattr(_core, "rotd"):
        raise NotImplementedError("this build of the library has no RotD (vela/rotd.h)")
    d = _core.rotd(a1, a2, dt, per, frac, ps, step, bool(gmrot), gmp, tmax, bool(keep_theta), threads, sub, how)
    gp = d["ground_pct"]
    opt = {}
    if gmrot:
        opt = {k: _frozen(d[k]) for k in ("gmrotd_sd", "gmrotd_psa", "gmroti_sd", "gmroti_psa", "theta_star")}
    if keep_theta:
        opt["sd_theta"] = _frozen(d["sd_theta"])
        opt["ground_theta"] = _frozen(d["ground_theta"])
    return RotD(
        periods=_frozen(per.copy()), damping=_frozen(pct.copy()), percentiles=_frozen(ps.copy()),
        angles=_frozen(d["angles"]), dt=dt, nn=int(d["nn"]),
        sd=_frozen(np.ascontiguousarray(np.moveaxis(d["sd_pct"], -1, 0))),
        psa=_frozen(np.ascontiguousarray(np.moveaxis(d["psa_pct"], -1, 0))),
        sd_min=_frozen(d["sd_min"]), sd_max=_frozen(d["sd_max"]),
        psa_min=_frozen(d["psa_min"]), psa_max=_frozen(d["psa_max"]),
        angle_min=_frozen(d["angle_min"]), angle_max=_frozen(d["angle_max"]),
        pga=_frozen(gp[0].copy()), pgv=_frozen(gp[1].copy()), pgd=_frozen(gp[2].copy()),
        ground_extremes=dict(d["ground_extremes"]), gm_percentile=gmp, k=_frozen(d["k"]),
        records=(p1, p2), components=(c1, c2), note=note, **opt)


def ground_motion(acc: Union[npt.ArrayLike, Record], dt: Optional[float] = None, *, units: Optional[str] = None,
                  scale: float = 1.0) -> GroundMotion:
    """PGA, PGV and PGD of one record.

    Parameters
    ----------
    acc, dt, units, scale :
        As for :func:`spectrum`.

    Returns
    -------
    GroundMotion
        In cm/s^2, cm/s and cm; times in s.
    """
    a, dt, _, _ = _samples(acc, dt, units, scale)
    dt = as_dt(dt)
    return _ground(a, dt)


def read_record(path: Union[str, os.PathLike], format: Optional[str] = None, *, dt: Optional[float] = None,
                units: Optional[str] = None, demean: bool = False) -> Record:
    """Reads a strong-motion record file as the vela command reads it.

    Parameters
    ----------
    path : str or path-like
        PEER AT2, USGS SMC, COSMOS V1/V2, K-NET/KiK-net ASCII, time,value
        text, or one value a line (with ``dt``): recognised from the
        content.
    format : str, optional
        Force one of "at2", "smc", "cosmos", "knet", "csv".
    dt : float, optional
        The step of one-value-a-line text, s (an agency header must agree).
    units : str, optional
        The units of a file that does not state them ("g", "cm/s2",
        "m/s2"; a header that states them must agree).
    demean : bool
        Subtract the mean of the cm/s^2 samples (K-NET counts carry the
        recorder's offset), as ``vela --demean``.

    Returns
    -------
    Record

    Raises
    ------
    OSError
        When the file cannot be read.
    RecordError
        Naming the line, when the readers refuse it.
    """
    path = os.fspath(path)
    if format is not None and format not in _core.format_names():
        raise ValueError(f"unknown record format {format!r}; known: {', '.join(_core.format_names())}")
    if dt is not None:
        dt = as_dt(dt)
    if units is not None:
        _unit_factor(units, 1.0)
    with open(path, "rb") as f:
        data = f.read()
    d = _core.load_record(data, format, dt, units, bool(demean))
    if "problem" in d:
        raise RecordError(path, d["line"], d["problem"], d["message"])
    cm = d["acc_cm_s2"]
    return Record(
        acc=_frozen(d["acc"]),
        dt=d["dt"],
        units=d["units"],
        scale_to_cm_s2=d["scale_to_cm_s2"],
        station=d["station"],
        component=d["component"],
        format=d["format"],
        path=path,
        count_scale=d["count_scale"],
        samples_cm_s2=None if cm is None else _frozen(cm),
        demeaned=bool(demean) and cm is not None,
        mean_cm_s2=d["mean_cm_s2"],
    )


def default_jobs() -> int:
    """The CPUs this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


class _StderrProgress:
    """One line on standard error, rewritten in place: 'velaspectra: 40/1000 records'."""

    def __init__(self, stream=None):
        self.stream = stream or sys.stderr

    def __call__(self, done, total):
        end = "\n" if done == total else ""
        self.stream.write(f"\rvelaspectra: {done}/{total} records{end}")
        self.stream.flush()


def _split_items(records, dt, units, scale):
    """(samples in cm/s^2, dt, path, component) of every item: arrays, (array, dt) tuples or Records."""
    if isinstance(records, (np.ndarray, str, bytes)) or not hasattr(records, "__iter__"):
        raise TypeError("records must be a sequence of arrays, (array, dt) tuples or Records")
    items = []
    for k, item in enumerate(records):
        name = f"records[{k}]"
        if isinstance(item, Record):
            acc, idt = item, (item.dt if dt is None else dt)
        elif isinstance(item, tuple) and len(item) == 2 and np.ndim(item[1]) == 0:
            acc, idt = item
        else:
            acc, idt = item, dt
        a, _, path, comp = _samples(acc, None, units, scale, name)
        if idt is None:
            raise TypeError(f"{name}: no dt: give dt=, or (array, dt) tuples")
        items.append((a, as_dt(idt, f"dt of {name}"), path, comp))
    return items


def spectra(records: Sequence[Any], dt: Optional[float] = None, periods: Periods = DEFAULT_PERIODS,
            damping: Damping = 5.0, *, units: Optional[str] = None, scale: float = 1.0,
            jobs: Optional[int] = None, progress: Union[bool, Callable[[int, int], Any]] = False,
            substeps: Substeps = DEFAULT_SUBSTEPS, interp: str = "linear") -> list:
    """Response spectra of many records, on a pool of C++ threads.

    Parameters
    ----------
    records : sequence
        Items are sample arrays (then ``dt`` applies to all), ``(array,
        dt)`` tuples, or :class:`Record` (converted by their units).
    dt, periods, damping, units, scale, substeps, interp :
        As for :func:`spectrum` (dt in s, periods in s or a set name,
        damping in percent, sub-steps ``"auto"`` by default).
    jobs : int, optional
        Threads; None means every CPU this process may use.
    progress : bool or callable
        False; True for a progress line on standard error; or a callable
        ``progress(done, total)`` called from this thread about ten times a
        second and once at the end.

    Returns
    -------
    list of Spectrum
        In the order of ``records``; each is exactly what :func:`spectrum`
        gives for that record.

    Notes
    -----
    All records are checked before any is computed.  The interpreter lock
    is released while the threads run; Ctrl-C stops them after the records
    in progress.
    """
    items = _split_items(records, dt, units, scale)
    per = as_periods(periods, period_set)
    pct, frac = as_dampings(damping)
    jobs = as_jobs(jobs, default_jobs())
    sub, how = as_substeps(substeps), as_interp(interp)
    if progress is True:
        cb = _StderrProgress()
    elif progress is False or progress is None:
        cb = None
    elif callable(progress):
        cb = progress
    else:
        raise TypeError("progress must be True, False or a callable(done, total)")
    if not items:
        return []
    pts = _core.spectra([a for a, _, _, _ in items], [d for _, d, _, _ in items], per, frac, sub, how, jobs, cb,
                        0.1)
    return [Spectrum._from_points(p, per, pct, d, path, comp, _ground(a, d))
            for p, (a, d, path, comp) in zip(pts, items)]
