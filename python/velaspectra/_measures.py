"""Intensity measures of a record and of a pair: the library's measures.h.

Every number is the double the C library computes; this module checks and
names the arguments.  A keyword left at ``None`` takes the library's
default (``vela_measures_defaults``), so that a default lives in one place.

Conventions (docs/measures.md has the whole text):

* Samples in cm/s^2 (``units="cm/s2"``, the default) or in g
  (``units="g"``: each sample times 980.665, one product, as
  :func:`velaspectra.from_g`).  ``dt`` in s.  Results in the unit of their
  column: Arias intensity in m/s, durations and times in s, CAV in cm/s,
  SI in cm, ASI in cm/s, PGA in cm/s^2.
* g = 9.80665 m/s^2 (980.665 cm/s^2) everywhere:
  ``Ia = (pi / (2 g)) * integral(a^2 dt)``.
* The record is linear between samples.  Integration rule ``rule``:
  ``"trapezoid"`` (default, as the peers integrate) or ``"linear"`` (the
  exact integral of the linear record: ``dt/3 (a_i^2 + a_i a_i+1 +
  a_i+1^2)`` per step for a^2; for |a| a step is split at its zero
  crossing).  Sums run in sample order: the same bits on every machine.
* Husid curve ``H_i = J_i / J_n`` (running sum of the step terms over the
  total).  Sample rule ``sample_rule`` of Husid times and significant
  durations: ``"interpolate"`` (default: H linear between samples),
  ``"inside"`` (last minus first sample time with p1 < H < p2) or
  ``"nearest"`` (the sample whose H is nearest each percentage, the
  earliest on a tie).  A record without energy gives NaN times.
* CAV5: integral of |a| where |a| >= 5 cm/s^2, exact on the linear record
  whatever the rule.  Standardised CAV (EPRI 1991): 1-s windows
  ``[k, k+1)`` counted when their peak |a| >= 0.025 g; sample i is in window
  ``floor(i dt + 1e-6 dt)``, a step belongs to the window of its first
  sample, the last partial window counts like any other.
* Bracketed duration: first to last crossing of |a| = threshold (0.05 g by
  default) by the linear record, or first to last sample above
  (``bracket_rule="samples"``).
* SI: integral of PSV(T, 5 %) over 0.1-2.5 s; ASI: of PSA over 0.1-0.5 s;
  trapezoid on a grid of equal steps of at most 0.01 s, sub-steps ``"auto"``.
* Pairs: each measure of H1, H2, their geometric mean sqrt(H1 H2) and the
  RotD percentiles over the angles of :func:`velaspectra.rotd` of the
  rotated record ``a1 cos t + a2 sin t``.  The Husid family of the rotated
  record comes from ``J(t) = c^2 J11 + s^2 J22 + 2 c s J12`` (equal to the
  direct sums up to rounding); every other measure is the rotated record's
  own, to the bit.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Dict, Optional, Sequence, Tuple

import numpy as np

from . import _measures_core as _m
from ._api import G
from ._checks import as_dt, as_float_array, as_interp, as_real, as_samples, as_substeps

__all__ = [
    "MeasureInfo",
    "Measures",
    "PairMeasures",
    "Husid",
    "SpectrumIntensity",
    "ResponseHistory",
    "measure_table",
    "measures",
    "pair_measures",
    "arias",
    "husid",
    "husid_times",
    "significant_duration",
    "cav",
    "cav5",
    "cav_std",
    "bracketed_duration",
    "spectrum_intensity",
    "response_history",
]

# The library's codes (measures.h) under the names the issue and the
# command use.
_RULES = {"trapezoid": 0, "linear": 1}
_SAMPLE_RULES = {"interpolate": 0, "inside": 1, "nearest": 2}
_BRACKET_RULES = {"crossing": 0, "samples": 1}
_THRESHOLD_UNITS = {"cm/s2": 0, "g": 1}
_UNITS = {"cm/s2": 1.0, "g": G}


def _choice(value, table, name):
    if not isinstance(value, str) or value not in table:
        names = ", ".join(repr(k) for k in table)
        raise ValueError(f"{name} must be one of {names}, not {value!r}")
    return table[value]


def _samples(acc, units, name="acc"):
    return as_samples(acc, name=name, scale=_choice(units, _UNITS, "units"))


def _range(value, name):
    if value is None:
        return None
    if len(value) != 2:
        raise ValueError(f"{name} must be (low, high) in s")
    return as_real(value[0], f"{name}[0]"), as_real(value[1], f"{name}[1]")


def _options(rule=None, sample_rule=None, cav5_threshold=None, cavstd_threshold=None, bracket_threshold=None,
             bracket_units=None, bracket_rule=None, spectral=None, si_damping=None, si_step=None, si_range=None,
             asi_range=None, substeps=None, interp=None, threads=None, angle_step=None, percentiles=None):
    """The overrides of the library's defaults, as _measures_core takes them."""
    o: Dict[str, object] = {}
    if rule is not None:
        o["rule"] = _choice(rule, _RULES, "rule")
    if sample_rule is not None:
        o["husid_rule"] = _choice(sample_rule, _SAMPLE_RULES, "sample_rule")
    if cav5_threshold is not None:
        o["cav5_threshold"] = as_real(cav5_threshold, "cav5_threshold")
    if cavstd_threshold is not None:
        o["cavstd_threshold"] = as_real(cavstd_threshold, "cavstd_threshold")
    if bracket_threshold is not None:
        o["bracket_threshold"] = as_real(bracket_threshold, "bracket_threshold")
    if bracket_units is not None:
        o["bracket_unit"] = _choice(bracket_units, _THRESHOLD_UNITS, "bracket_units")
    if bracket_rule is not None:
        o["bracket_rule"] = _choice(bracket_rule, _BRACKET_RULES, "bracket_rule")
    if spectral is not None:
        o["spectral"] = 1 if spectral else 0
    if si_damping is not None:
        # Percent of critical, as everywhere in the package: pct / 100.0.
        o["si_damping"] = as_real(si_damping, "si_damping") / 100.0
    if si_step is not None:
        o["si_step"] = as_real(si_step, "si_step")
    r = _range(si_range, "si_range")
    if r is not None:
        o["si_lo"], o["si_hi"] = r
    r = _range(asi_range, "asi_range")
    if r is not None:
        o["asi_lo"], o["asi_hi"] = r
    if substeps is not None:
        o["substeps"] = as_substeps(substeps)
    if interp is not None:
        o["interp"] = as_interp(interp)
    if threads is not None:
        o["threads"] = int(threads)
    if angle_step is not None:
        o["angle_step"] = as_real(angle_step, "angle_step")
    if percentiles is not None:
        o["percentiles"] = [float(p) for p in as_float_array(np.atleast_1d(percentiles), "percentiles",
                                                             allow_empty=True)]
    return o


@dataclass(frozen=True)
class MeasureInfo:
    """One row of the library's table of measures.

    Attributes
    ----------
    name : str
        Short name (``"ia"``, ``"d5_75"``, ``"cav"``, ...).
    column : str
        Column name with its unit (``"ia_m_s"``, ``"d5_75_s"``).
    unit : str
        The unit (``"m/s"``, ``"s"``, ``"cm/s"``, ...).
    definition : str
        One line with the conventions.
    needs_pair : bool
        Whether only a pair has it.
    spectral : bool
        Whether it runs oscillators (SI, ASI).
    """

    name: str
    column: str
    unit: str
    definition: str
    needs_pair: bool
    spectral: bool


def measure_table() -> Tuple[MeasureInfo, ...]:
    """The library's table of measures, in the order every result follows.

    Returns
    -------
    tuple of MeasureInfo
    """
    return tuple(MeasureInfo(**row) for row in _m.table())


def _columns():
    return [row["column"] for row in _m.table()]


@dataclass(frozen=True)
class Measures:
    """Every measure of one record, by column name (the table's order).

    Attributes
    ----------
    values : dict of str to float
        ``{"pga_cm_s2": ..., "ia_m_s": ..., "d5_75_s": ..., ...}``.
    """

    values: Dict[str, float]

    def __getitem__(self, column: str) -> float:
        return self.values[column]

    def to_dict(self) -> Dict[str, float]:
        return dict(self.values)

    def to_frame(self):
        """One row of a pandas DataFrame, the columns in the table's order."""
        import pandas as pd

        return pd.DataFrame([self.values], columns=list(self.values))


@dataclass(frozen=True)
class PairMeasures:
    """Every measure of a pair: H1, H2, GM and the RotD percentiles.

    Attributes
    ----------
    values : dict of str to float
        By column name, measure by measure in the table's order and within
        a measure ``h1_``, ``h2_``, ``gm_`` then ``rotdNN_`` (``"rotd50_ia_m_s"``).
    array : numpy.ndarray
        The same numbers, shape (measures, 3 + percentiles).
    percentiles : tuple of float
    nn : int
        Samples used of each component (the shorter length).
    """

    values: Dict[str, float]
    array: np.ndarray = field(repr=False)
    percentiles: Tuple[float, ...]
    nn: int

    def __getitem__(self, column: str) -> float:
        return self.values[column]

    def to_dict(self) -> Dict[str, float]:
        return dict(self.values)

    def to_frame(self):
        """One row of a pandas DataFrame, the columns in the table's order."""
        import pandas as pd

        return pd.DataFrame([self.values], columns=list(self.values))


def measures(acc, dt, *, units: str = "cm/s2", rule: Optional[str] = None, sample_rule: Optional[str] = None,
             cav5_threshold: Optional[float] = None, cavstd_threshold: Optional[float] = None,
             bracket_threshold: Optional[float] = None, bracket_units: Optional[str] = None,
             bracket_rule: Optional[str] = None, spectral: Optional[bool] = None, si_damping: Optional[float] = None,
             si_step: Optional[float] = None, si_range: Optional[Tuple[float, float]] = None,
             asi_range: Optional[Tuple[float, float]] = None, substeps=None, interp: Optional[str] = None,
             threads: Optional[int] = None) -> Measures:
    """Every measure of the table for one record, in one library call.

    Parameters
    ----------
    acc : array_like
        Ground acceleration, 1-D, finite.
    dt : float
        Sample interval, s.
    units : {"cm/s2", "g"}
        Unit of the samples (g: times 980.665 first).
    rule : {"trapezoid", "linear"}, optional
        Integration of a^2 and |a| (default trapezoid).
    sample_rule : {"interpolate", "inside", "nearest"}, optional
        Husid times and durations (default interpolate).
    cav5_threshold : float, optional
        cm/s^2 (default 5).
    cavstd_threshold : float, optional
        Window peak for standardised CAV, g (default 0.025).
    bracket_threshold : float, optional
        Bracketed duration threshold (default 0.05) in ``bracket_units``.
    bracket_units : {"g", "cm/s2"}, optional
        Default g.
    bracket_rule : {"crossing", "samples"}, optional
        Default crossing (interpolated crossing times).
    spectral : bool, optional
        Compute SI and ASI (default True); False gives NaN for them.
    si_damping : float, optional
        Percent of critical (default 5).
    si_step : float, optional
        Largest step of the period grid, s (default 0.01).
    si_range, asi_range : (float, float), optional
        Period ranges, s (default (0.1, 2.5) and (0.1, 0.5)).
    substeps : {"auto", "off"} or int, optional
        Sub-steps of the SI/ASI oscillators (default auto).
    interp : {"linear", "sinc"}, optional
    threads : int, optional
        Threads of the SI/ASI oscillators (default 1).

    Returns
    -------
    Measures
        By column name, in the unit the name carries.
    """
    a = _samples(acc, units)
    o = _options(rule, sample_rule, cav5_threshold, cavstd_threshold, bracket_threshold, bracket_units,
                 bracket_rule, spectral, si_damping, si_step, si_range, asi_range, substeps, interp, threads)
    vals = _m.measures(a, as_dt(dt), o)
    return Measures(dict(zip(_columns(), (float(v) for v in vals))))


def pair_measures(acc1, acc2, dt, *, units: str = "cm/s2", angle_step: Optional[float] = None,
                  percentiles: Optional[Sequence[float]] = None, **options) -> PairMeasures:
    """Every measure of a pair of horizontals: H1, H2, GM and RotDnn.

    Parameters
    ----------
    acc1, acc2 : array_like
        The two orthogonal components, same dt; of unequal lengths the first
        ``min(len(acc1), len(acc2))`` samples of each are used.
    dt : float
        Sample interval, s.
    units : {"cm/s2", "g"}
        Unit of the samples.
    angle_step : float, optional
        Degrees between rotation angles (default 1: 180 angles), as
        :func:`velaspectra.rotd`.
    percentiles : sequence of float, optional
        RotD percentiles (default 0, 50, 100), linear between order
        statistics over the angles.
    **options
        The keywords of :func:`measures`.

    Returns
    -------
    PairMeasures
    """
    a1, a2 = _samples(acc1, units, "acc1"), _samples(acc2, units, "acc2")
    o = _options(angle_step=angle_step, percentiles=percentiles, **options)
    arr, nn = _m.measures_pair(a1, a2, as_dt(dt), o)
    pct = tuple(o.get("percentiles", (0.0, 50.0, 100.0)))
    values = {}
    for m, row in enumerate(arr):
        values[_m.column(m, _m.PAIR_H1)] = float(row[_m.PAIR_H1])
        values[_m.column(m, _m.PAIR_H2)] = float(row[_m.PAIR_H2])
        values[_m.column(m, _m.PAIR_GM)] = float(row[_m.PAIR_GM])
        for k, p in enumerate(pct):
            values[_m.column(m, _m.PAIR_ROTD, p)] = float(row[_m.PAIR_ROTD + k])
    return PairMeasures(values, arr, pct, int(nn))


@dataclass(frozen=True)
class Husid:
    """The Husid curve of a record.

    Attributes
    ----------
    time : numpy.ndarray
        Sample times ``i * dt``, s.
    h : numpy.ndarray
        ``H_i = J_i / J_n`` (0 to 1; all 0 for a record without energy).
    ia : float
        Arias intensity, m/s.
    """

    time: np.ndarray = field(repr=False)
    h: np.ndarray = field(repr=False)
    ia: float


def husid(acc, dt, *, units: str = "cm/s2", rule: str = "trapezoid") -> Husid:
    """The Husid curve and Arias intensity.

    Parameters
    ----------
    acc : array_like
        Ground acceleration, 1-D.
    dt : float
        Sample interval, s.
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}
        Step terms ``a_i^2 + a_i+1^2`` (times dt/2) or
        ``a_i^2 + a_i a_i+1 + a_i+1^2`` (times dt/3), summed in sample order.

    Returns
    -------
    Husid
    """
    a = _samples(acc, units)
    d = as_dt(dt)
    h, ia = _m.husid(a, d, _choice(rule, _RULES, "rule"))
    return Husid(np.arange(a.size) * d, h, float(ia))


def arias(acc, dt, *, units: str = "cm/s2", rule: str = "trapezoid") -> float:
    """Arias intensity ``Ia = pi / (2 g) * integral(a^2 dt)``, m/s, g = 9.80665 m/s^2.

    Parameters
    ----------
    acc : array_like
    dt : float
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}

    Returns
    -------
    float
    """
    return husid(acc, dt, units=units, rule=rule).ia


def husid_times(acc, dt, percents, *, units: str = "cm/s2", rule: str = "trapezoid",
                sample_rule: str = "interpolate") -> np.ndarray:
    """Times at which the Husid curve reaches each percentage, s.

    Parameters
    ----------
    acc : array_like
    dt : float
    percents : array_like
        Each from 0 to 100.
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}
    sample_rule : {"interpolate", "inside", "nearest"}
        interpolate: with i the first sample with H_i >= q,
        ``(i-1) dt + dt (q - H_i-1) / (H_i - H_i-1)``; inside: the first
        sample with H > q; nearest: the sample whose H is nearest q.

    Returns
    -------
    numpy.ndarray
        NaN for a record without energy.
    """
    a = _samples(acc, units)
    p = as_float_array(np.atleast_1d(percents), "percents")
    return _m.husid_times(a, as_dt(dt), _choice(rule, _RULES, "rule"),
                          _choice(sample_rule, _SAMPLE_RULES, "sample_rule"), p)


def significant_duration(acc, dt, p1: float = 5.0, p2: float = 95.0, *, units: str = "cm/s2",
                         rule: str = "trapezoid", sample_rule: str = "interpolate") -> float:
    """Significant duration D(p1, p2) of the Husid curve, s.

    Parameters
    ----------
    acc : array_like
    dt : float
    p1, p2 : float
        Percentages, 0 <= p1 < p2 <= 100 (5-75, 5-95, 20-80 are usual).
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}
    sample_rule : {"interpolate", "inside", "nearest"}
        interpolate: t(p2) - t(p1) with H linear between samples; inside:
        last minus first sample time with p1 < H < p2 (0 when none);
        nearest: the sample nearest p2 minus that nearest p1.

    Returns
    -------
    float
        NaN for a record without energy.
    """
    a = _samples(acc, units)
    return _m.significant_duration(a, as_dt(dt), _choice(rule, _RULES, "rule"),
                                   _choice(sample_rule, _SAMPLE_RULES, "sample_rule"), as_real(p1, "p1"),
                                   as_real(p2, "p2"))


def cav(acc, dt, *, units: str = "cm/s2", rule: str = "trapezoid") -> float:
    """Cumulative absolute velocity, integral of |a| dt, cm/s.

    Parameters
    ----------
    acc : array_like
    dt : float
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}
        linear splits a step whose ends have strictly opposite signs at its
        zero crossing: ``dt (a_i^2 + a_i+1^2) / (2 (|a_i| + |a_i+1|))``.

    Returns
    -------
    float
    """
    return _m.cav(_samples(acc, units), as_dt(dt), _choice(rule, _RULES, "rule"))


def cav5(acc, dt, *, threshold: float = 5.0, units: str = "cm/s2") -> float:
    """Integral of |a| where |a| >= threshold (cm/s^2), exact on the linear record, cm/s.

    Parameters
    ----------
    acc : array_like
    dt : float
    threshold : float
        cm/s^2, >= 0 (CAV5: 5).
    units : {"cm/s2", "g"}
        Unit of the samples (the threshold is in cm/s^2 either way).

    Returns
    -------
    float
    """
    return _m.cav_above(_samples(acc, units), as_dt(dt), as_real(threshold, "threshold"))


def cav_std(acc, dt, *, threshold: float = 0.025, units: str = "cm/s2", rule: str = "trapezoid") -> float:
    """Standardised CAV (EPRI 1991), cm/s.

    The sum over 1-s windows ``[k, k+1)`` of integral |a| dt (by ``rule``)
    for the windows whose peak |a| >= threshold g.  Sample i lies in window
    ``floor(i dt + 1e-6 dt)``; a step belongs to the window of its first
    sample; the last, partial window counts like any other.

    Parameters
    ----------
    acc : array_like
    dt : float
    threshold : float
        g (0.025).
    units : {"cm/s2", "g"}
    rule : {"trapezoid", "linear"}

    Returns
    -------
    float
    """
    return _m.cav_std(_samples(acc, units), as_dt(dt), _choice(rule, _RULES, "rule"),
                      as_real(threshold, "threshold"))


def bracketed_duration(acc, dt, threshold: float = 0.05, *, threshold_units: str = "g", units: str = "cm/s2",
                       rule: str = "crossing") -> float:
    """Bracketed duration: first to last time |a| reaches the threshold, s.

    Parameters
    ----------
    acc : array_like
    dt : float
    threshold : float
        > 0, in ``threshold_units``.
    threshold_units : {"g", "cm/s2"}
    units : {"cm/s2", "g"}
        Unit of the samples.
    rule : {"crossing", "samples"}
        crossing: the crossings of |a| = threshold by the linear record,
        interpolated in their steps; samples: first to last sample at or
        above.  0 when no sample reaches the threshold.

    Returns
    -------
    float
    """
    thr = as_real(threshold, "threshold")
    if _choice(threshold_units, _THRESHOLD_UNITS, "threshold_units") == 1:
        thr = thr * _m.G_CM_S2
    return _m.bracketed_duration(_samples(acc, units), as_dt(dt), thr, _choice(rule, _BRACKET_RULES, "rule"))


@dataclass(frozen=True)
class SpectrumIntensity:
    """Housner spectrum intensity (cm) and acceleration spectrum intensity (cm/s)."""

    si: float
    asi: float


def spectrum_intensity(acc, dt, *, units: str = "cm/s2", damping: Optional[float] = None,
                       step: Optional[float] = None, si_range: Optional[Tuple[float, float]] = None,
                       asi_range: Optional[Tuple[float, float]] = None, substeps=None,
                       interp: Optional[str] = None, threads: Optional[int] = None) -> SpectrumIntensity:
    """Housner SI (integral of PSV over 0.1-2.5 s) and ASI (of PSA over 0.1-0.5 s).

    Trapezoid on ``n = ceil((hi - lo) / step - 1e-9)`` equal intervals,
    ``T_k = lo + ((hi - lo) k) / n``; PSV and PSA from the spectrum engine
    (the bits of ``vela()``).

    Parameters
    ----------
    acc : array_like
    dt : float
    units : {"cm/s2", "g"}
    damping : float, optional
        Percent of critical (default 5).
    step : float, optional
        Largest grid step, s (default 0.01).
    si_range, asi_range : (float, float), optional
        s (default (0.1, 2.5), (0.1, 0.5)).
    substeps : {"auto", "off"} or int, optional
        Default auto.
    interp : {"linear", "sinc"}, optional
    threads : int, optional

    Returns
    -------
    SpectrumIntensity
    """
    o = _options(si_damping=damping, si_step=step, si_range=si_range, asi_range=asi_range, substeps=substeps,
                 interp=interp, threads=threads)
    si, asi = _m.spectrum_intensity(_samples(acc, units), as_dt(dt), o)
    return SpectrumIntensity(float(si), float(asi))


@dataclass(frozen=True)
class ResponseHistory:
    """One oscillator's response time history on its grid.

    Attributes
    ----------
    time : numpy.ndarray
        ``i * dt`` of the grid, s.
    u, v, a : numpy.ndarray
        Relative displacement (cm), relative velocity (cm/s) and absolute
        acceleration (cm/s^2) of the mass: the values the engine steps, so
        their peaks are the spectrum's Sd, Sv, Sa to the bit.
    ground_a, ground_v, ground_d : numpy.ndarray
        The ground acceleration on the grid and its velocity and
        displacement, integrated exactly for the linear record from rest.
    k : int
        Sub-steps per sample interval (1 without sub-steps).
    dt : float
        Grid interval, s: the sample interval divided by k.
    """

    time: np.ndarray = field(repr=False)
    u: np.ndarray = field(repr=False)
    v: np.ndarray = field(repr=False)
    a: np.ndarray = field(repr=False)
    ground_a: np.ndarray = field(repr=False)
    ground_v: np.ndarray = field(repr=False)
    ground_d: np.ndarray = field(repr=False)
    k: int
    dt: float

    def to_frame(self):
        """A pandas DataFrame, a row per grid sample, units in the column names."""
        import pandas as pd

        return pd.DataFrame({"t_s": self.time, "u_cm": self.u, "v_cm_s": self.v, "a_cm_s2": self.a,
                             "ground_a_cm_s2": self.ground_a, "ground_v_cm_s": self.ground_v,
                             "ground_d_cm": self.ground_d})


def response_history(acc, dt, period: float, damping: float = 5.0, *, units: str = "cm/s2", substeps="auto",
                     interp: str = "linear") -> ResponseHistory:
    """Response time history of the oscillator of one period and damping.

    Parameters
    ----------
    acc : array_like
        Ground acceleration.
    dt : float
        Sample interval, s.
    period : float
        Natural period, s.
    damping : float
        Percent of critical (5).
    units : {"cm/s2", "g"}
    substeps : {"auto", "off"} or int
        As the spectrum engine (auto: ``k = floor(10 dt / T - 0.01) + 1``).
    interp : {"linear", "sinc"}
        The record between samples on sub-steps.

    Returns
    -------
    ResponseHistory
    """
    a = _samples(acc, units)
    h = as_real(damping, "damping")
    if not 0.0 <= h < 100.0:
        raise ValueError(f"damping = {h!r} %: damping must be at least 0 and below 100 percent")
    d = _m.history(a, as_dt(dt), as_real(period, "period"), h / 100.0, as_substeps(substeps), as_interp(interp))
    n = d["u"].size
    return ResponseHistory(np.arange(n) * d["dt"], d["u"], d["v"], d["a"], d["ground_a"], d["ground_v"],
                           d["ground_d"], int(d["k"]), float(d["dt"]))

