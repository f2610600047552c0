"""The public functions of velaspectra over the C engine (see __init__)."""

import os
import sys
from dataclasses import dataclass, field
from typing import Optional

import numpy as np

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

#: The period set used when none is given.
DEFAULT_PERIODS = "nga-west2"


def _frozen(a):
    a.setflags(write=False)
    return a


@dataclass(frozen=True, eq=False)
class Spectrum:
    """Response spectra of one record.

    Every spectral array has shape ``(len(damping), len(periods))``: row j is
    damping ``damping[j]``, column i period ``periods[i]``.  Units follow the
    samples: with samples in cm/s^2, ``sd`` is in cm, ``sv`` and ``psv`` in
    cm/s, ``sa`` and ``psa`` in cm/s^2.  Peak times ``t_*`` are in seconds
    from the first sample (sample index times dt, on the grid of dt / k where
    a period ran on k sub-steps), and -1 where no peak was recorded (then the
    peak value is 0 and the index ``i_*`` is -1).

    Attributes:
        periods: natural periods, s, shape (nper,)
        damping: damping ratios in percent of critical, shape (ndamp,)
        dt: sample interval, s
        sd: peak relative displacement
        sv: peak relative velocity
        sa: peak absolute acceleration of the mass
        psv: pseudo-spectral velocity, omega * sd (omega = 2 pi / T)
        psa: pseudo-spectral acceleration, omega * psv
        t_sd, t_sv, t_sa: time of each peak, s
        i_sd, i_sv, i_sa: sample index of each peak (int32), on the grid of
            dt / k
        k: the sub-steps each point ran on (int32; 1: the samples as given)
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

    FIELDS = ("sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa", "i_sd", "i_sv", "i_sa", "k")

    @classmethod
    def _from_points(cls, points, periods, damping_pct, dt):
        cols = {f: _frozen(np.ascontiguousarray(points[f])) for f in cls.FIELDS}
        return cls(periods=_frozen(periods.copy()), damping=_frozen(damping_pct.copy()), dt=dt, **cols)

    def to_frame(self):
        """A pandas DataFrame, one row per (damping, period), in row order."""
        import pandas as pd

        nd, npr = self.sd.shape
        data = {
            "damping": np.repeat(self.damping, npr),
            "period": np.tile(self.periods, nd),
        }
        for f in self.FIELDS:
            data[f] = getattr(self, f).ravel()
        return pd.DataFrame(data)


@dataclass(frozen=True)
class GroundMotion:
    """Peak ground motion of one record.

    pga is the largest |sample|; pgv and pgd integrate the record as the
    oscillators see it (linear between samples, from rest, no baseline
    correction).  Units follow the samples (cm/s^2 in: cm/s^2, cm/s, cm);
    ``t_*`` are the times of the peaks, s, -1 where none.
    """

    pga: float
    pgv: float
    pgd: float
    t_pga: float
    t_pgv: float
    t_pgd: float


@dataclass(frozen=True, eq=False)
class Record:
    """One accelerogram read from an agency file by :func:`read_record`.

    Attributes:
        acc: the samples as the file gives them, in ``units`` (float64, 1-D);
            velocity or displacement for PEER VT2/DT2 files (``quantity``)
        dt: sample interval, s
        units: "g", "cm/s^2", "m/s^2", "mm/s^2", "counts" (miniSEED with no
            StationXML beside it), "cm/s", "cm" or "unknown"
        scale_to_cm_s2: factor that turns ``acc`` into cm/s^2 (980.665 for
            g), or None for unknown units, counts, velocity and displacement
        station, component: from the header, "" when it does not say
        format: one of :func:`format_names` ("at2", "esm", "geonet", ...)
        path: the file read
        quantity: "acceleration", "velocity" or "displacement"
        network, location: codes from the header, "" when it does not say
        start: the time of the first sample as the header gives it, or ""
        highpass_hz, lowpass_hz: the agency's filter corners, or None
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
    quantity: str = "acceleration"
    network: str = field(default="", repr=False)
    location: str = field(default="", repr=False)
    start: str = field(default="", repr=False)
    highpass_hz: Optional[float] = field(default=None, repr=False)
    lowpass_hz: Optional[float] = field(default=None, repr=False)

    def acc_cm_s2(self):
        """The samples in cm/s^2: acc * scale_to_cm_s2, one product each."""
        if self.quantity != "acceleration":
            raise ValueError(f"{self.path}: the record holds {self.quantity}, not acceleration")
        if self.scale_to_cm_s2 is None:
            raise ValueError(f"{self.path}: the record does not say its units")
        return self.acc * self.scale_to_cm_s2


class RecordError(ValueError):
    """A record file the readers refuse: ``path``, ``line`` (0 when none
    applies) and ``problem`` (unknown_format, bad_header, bad_value,
    count_mismatch, truncated, uneven_step)."""

    def __init__(self, path, line, problem, message):
        where = f"{path}:{line}" if line else f"{path}"
        super().__init__(f"{where}: {message}")
        self.path = path
        self.line = line
        self.problem = problem


def period_set(name):
    """The named period list of the library, s, as a new float64 array.

    Names: "nga-west2" (111 periods, 0.01 to 20 s, increasing), "long"
    (the 96 periods of specfloat's default list, unsorted, with repeats) and
    "short" (11 periods, 0.1 to 3 s); :func:`period_sets` lists them.
    """
    if not isinstance(name, str):
        raise TypeError(f"a period set is named by a string, not {type(name).__name__}")
    names = _core.period_set_names()
    if name not in names:
        raise ValueError(f"unknown period set {name!r}; known: {', '.join(names)}")
    return _core.period_set(name)


def period_sets():
    """The names :func:`period_set` knows."""
    return list(_core.period_set_names())


def from_g(acc):
    """Samples in g as cm/s^2 (acc * 980.665, one product each), float64."""
    return as_samples(acc, scale=G)


def _record_and_dt(acc, dt, name="acc"):
    if isinstance(acc, Record):
        return acc.acc, (acc.dt if dt is None else dt)
    return acc, dt


def spectrum(acc, dt=None, periods=DEFAULT_PERIODS, damping=5.0, *, scale=1.0, threads=1, substeps="off",
             interp="linear"):
    """Response spectra of one record.

    Args:
        acc: ground acceleration samples, 1-D, any real dtype that converts
            to float64 exactly (float64/32/16, integers up to 2**53); or a
            :class:`Record`, whose dt is then the default.
        dt: sample interval in seconds (> 0, finite).
        periods: natural periods in seconds (> 0), a sequence or array, or
            the name of a library set (see :func:`period_set`).  Every entry
            is computed and kept in order, repeats included.
        damping: damping in percent of critical (5.0 means 5 %), a scalar or
            a sequence, each in [0, 100).
        scale: factor applied to each sample first (``G`` for samples in g
            to get cm/s^2); the output units are those of acc * scale.
        threads: threads the engine splits the points over (1: this one).
        substeps: ``"off"`` (the default: peaks at the samples, the bits of
            the one-period code and of ``specfloat``), ``"auto"`` (the
            ground-motion databases' rule: periods T < 10 dt run on
            k = floor(10 dt / T - 0.01) + 1 sub-steps; ``vela spectrum``'s
            default) or a whole number K from 1 to 1000 for every period.
        interp: how the record is taken between samples on sub-steps:
            ``"linear"`` (what the recursion assumes) or ``"sinc"`` (the
            record as band-limited, resampled through its FFT).

    Returns:
        :class:`Spectrum`, arrays of shape (ndamp, nper), the exact doubles
        of the C engine (vela_spectrum).

    Raises:
        TypeError for non-real data, ValueError for any value out of range.
    """
    acc, dt = _record_and_dt(acc, dt)
    a = as_samples(acc, "acc", scale)
    dt = as_dt(dt)
    per = as_periods(periods, period_set)
    pct, frac = as_dampings(damping)
    threads = as_jobs(threads, 1)
    pts = _core.spectrum(a, dt, per, frac, threads, as_substeps(substeps), as_interp(interp))
    return Spectrum._from_points(pts, per, pct, dt)


@dataclass(frozen=True, eq=False)
class RotD:
    """Orientation-independent spectra of two horizontal components.

    The record is rotated by each grid angle theta (degrees, from component
    1 toward component 2: a1 cos theta + a2 sin theta); D(theta) is the peak
    relative displacement of the rotated record, PSA(theta) = D w^2.
    RotDp is the p-th percentile of those over the grid (linear between
    order statistics: RotD50 of 180 angles lies halfway between the 90th
    and 91st smallest; RotD0 the minimum, RotD100 the maximum).

    Attributes:
        periods (nper,) s; damping (ndamp,) percent; percentiles (npct,);
        angles (na,) degrees, the grid; dt s; nn samples used.
        sd, psa: (npct, ndamp, nper): RotDp of D (units of acc * scale
            times s^2: cm for cm/s^2) and of PSA; ``psa[k]`` is the
            spectrum of ``percentiles[k]``.
        sd_min, sd_max, psa_min, psa_max: (ndamp, nper), RotD0 and RotD100;
        angle_min, angle_max: (ndamp, nper), their angles (the smallest on
            a tie).
        gmrotd_sd, gmrotd_psa, gmroti_sd, gmroti_psa: (ndamp, nper)
            GMRotD and GMRotI of ``gm_percentile``; theta_star (ndamp,) the
            GMRotI angle; all None unless ``gmrot``.
        pga, pgv, pgd: (npct,) the percentiles of the rotated record's own
            peaks; ground_extremes: {"pga": (min, max, angle_min,
            angle_max), "pgv": ..., "pgd": ...}.
        sd_theta (ndamp, nper, na) and ground_theta (3, na): D and the
            ground peaks at every angle, when ``keep_theta``; else None.
        k: (ndamp, nper) int32, the sub-steps each point ran on (1: the
            samples as given; see ``substeps``).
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

    def psa_at(self, percentile):
        """The (ndamp, nper) PSA spectrum of one of the computed percentiles."""
        hits = np.flatnonzero(self.percentiles == percentile)
        if hits.size == 0:
            raise KeyError(f"percentile {percentile} was not computed ({self.percentiles.tolist()})")
        return self.psa[hits[0]]


@dataclass(frozen=True, eq=False)
class FixedSpectrum:
    """Fixed-point response spectra, as specfixed computes them.

    Arrays have shape ``(len(damping), len(periods))``.  ``sd`` is in cm and
    ``psv`` in cm/s when ``gal_scale`` turns the samples into cm/s^2 (gal);
    both are NaN where the period has no usable integer coefficients
    (``usable`` False) or where the 32-bit recursion wrapped (``wrapped``
    True).  ``i_sd`` is the sample index of the peak, -1 where none.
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


def spectrum_fixed(acc, dt=None, periods="long", damping=5.0, *, gal_scale=1.0, gal2int_scale):
    """The 32-bit fixed-point spectrum of specfixed, value for value.

    Each sample becomes the 16-bit integer trunc(acc * gal_scale *
    gal2int_scale + 0.5) (one count = 1 / gal2int_scale gal); the integer
    oscillator runs over those counts and Sd and PSV are scaled back to cm
    and cm/s.  Every damping is computed as a fresh specfixed run would
    compute it (the library's fixed-point state restarts for each), with
    the same doubles as specfixed prints.

    Args:
        acc, dt: as for :func:`spectrum` (specfixed's dt is 1 / sps).
        periods: s, or a set name; default "long", specfixed's own list.
        damping: percent of critical, scalar or sequence, each in [0, 100).
        gal_scale: factor to cm/s^2 (specfixed's gal_scale: G for samples in g).
        gal2int_scale: counts per gal (specfixed's Gal2Int_scale), > 0.

    Raises ValueError when a sample does not fit 16 bits after scaling, or
    when a period's coefficients cannot be built (where specfixed stops with
    "Programming error").  Calls from several threads take turns.
    """
    acc, dt = _record_and_dt(acc, dt)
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


def rotd(acc1, acc2, dt=None, periods=DEFAULT_PERIODS, damping=5.0, percentiles=(50, 100), gmrot=False,
         angle_step=1.0, *, scale=1.0, gm_percentile=50.0, gmroti_max_period=None, keep_theta=False,
         threads=1, substeps="off", interp="linear"):
    """RotD (and GMRotD, GMRotI) spectra of two orthogonal horizontal components.

    Args:
        acc1, acc2: the two components, same length and sample interval
            (arrays as for :func:`spectrum`, or two :class:`Record`).
        dt: sample interval, s (default: the records').
        periods: s, or a set name; damping: percent, scalar or sequence.
        percentiles: the p of each RotDp wanted, each in 0 .. 100
            (default RotD50 and RotD100).
        gmrot: also compute GMRotD and GMRotI of ``gm_percentile``
            (GMRotI uses the periods up to ``gmroti_max_period`` s, or all).
        angle_step: degrees between grid angles; 180 / angle_step must be
            an even whole number (1.0: 180 angles, 0 to 179 degrees).
        scale: factor on each sample first (``G`` for g to cm/s^2).
        keep_theta: also return D(theta) and the ground peaks at every angle.
        threads: threads the library splits the periods over.
        substeps, interp: as for :func:`spectrum`; a period's k applies to
            both components, and the rotated ground motion stays that of
            the samples.  ``RotD.k`` is the k of each point.

    Returns:
        :class:`RotD`, the exact doubles of the C library (vela_rotd).
    """
    dt1 = acc1.dt if isinstance(acc1, Record) else None
    dt2 = acc2.dt if isinstance(acc2, Record) else None
    if dt is None:
        if dt1 is not None and dt2 is not None and dt1 != dt2:
            raise ValueError(f"the components have different sample intervals ({dt1!r} and {dt2!r} s)")
        dt = dt1 if dt1 is not None else dt2
    a1 = as_samples(acc1.acc if isinstance(acc1, Record) else acc1, "acc1", scale)
    a2 = as_samples(acc2.acc if isinstance(acc2, Record) else acc2, "acc2", scale)
    if a1.size != a2.size:
        raise ValueError(f"acc1 has {a1.size} samples and acc2 {a2.size}: the components must be as long")
    dt = as_dt(dt)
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
    threads = as_jobs(threads, 1)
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
        ground_extremes=dict(d["ground_extremes"]), gm_percentile=gmp, k=_frozen(d["k"]), **opt)


def ground_motion(acc, dt=None, *, scale=1.0):
    """PGA, PGV and PGD of one record (units of acc * scale; times in s)."""
    acc, dt = _record_and_dt(acc, dt)
    a = as_samples(acc, "acc", scale)
    dt = as_dt(dt)
    return GroundMotion(*_core.ground_motion(a, dt))


def _read_records(path, format, component=None):
    path = os.fspath(path)
    if component is None and isinstance(path, str):
        path, named = _core.split_record_name(path)
        component = named or None
    if format is not None and format not in _core.format_names():
        raise ValueError(f"unknown record format {format!r}; known: {', '.join(_core.format_names())}")
    with open(path, "rb") as f:
        data = f.read()
    d = _core.parse_record(data, format, path, None if component is None else str(component))
    if "problem" in d:
        raise RecordError(path, d["line"], d["problem"], d["message"])
    return path, [
        Record(
            acc=_frozen(r["acc"]),
            dt=r["dt"],
            units=r["units"],
            scale_to_cm_s2=r["scale_to_cm_s2"],
            station=r["station"],
            component=r["component"],
            format=r["format"],
            path=path,
            count_scale=r["count_scale"],
            quantity=r["quantity"],
            network=r["network"],
            location=r["location"],
            start=r["start"],
            highpass_hz=r["highpass_hz"],
            lowpass_hz=r["lowpass_hz"],
        )
        for r in d["records"]
    ]


def read_records(path, format=None):
    """Every record of a file: one per component of a GeoNet V1A/V2A file or
    of a miniSEED file of several channels, else a list of one.  Reads as
    :func:`read_record` does."""
    return _read_records(path, format)[1]


def read_record(path, format=None, component=None):
    """Reads a strong-motion record file with the library's readers.

    PEER AT2/VT2/DT2, USGS SMC, COSMOS V1/V2, K-NET/KiK-net ASCII, ESM/ITACA
    ASCII, GeoNet V1A/V2A, SAC, miniSEED and time,value text, each also
    gzip-compressed, are recognised from the content (or forced by
    ``format``: one of :func:`format_names`).  A miniSEED record in counts
    is converted by the StationXML NET.STA.xml beside the file when there is
    one (else its units are "counts").  A file of several components needs
    ``component``: its name as the header gives it (case ignored) or its
    1-based position, or a path "FILE#COMPONENT" as the vela command takes
    it; :func:`read_records` reads them all.

    Returns a :class:`Record`.  Raises OSError when the file cannot be read
    and :class:`RecordError` (a ValueError) naming the line when the
    readers refuse it.
    """
    path, records = _read_records(path, format, component)
    if len(records) > 1:
        names = ", ".join(r.component for r in records)
        raise RecordError(path, 0, "bad_header",
                          f"the file holds {len(records)} components ({names}): name one with component=")
    return records[0]


def format_names():
    """The record formats :func:`read_record` knows, as ``format`` takes them."""
    return list(_core.format_names())


def default_jobs():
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


def _split_items(records, dt, scale):
    """(samples, dt) of every item: arrays, (array, dt) tuples or Records."""
    if isinstance(records, (np.ndarray, str, bytes)) or not hasattr(records, "__iter__"):
        raise TypeError("records must be a sequence of arrays, (array, dt) tuples or Records")
    samples, dts = [], []
    for k, item in enumerate(records):
        name = f"records[{k}]"
        if isinstance(item, Record):
            acc, idt = item.acc, (item.dt if dt is None else dt)
        elif isinstance(item, tuple) and len(item) == 2 and np.ndim(item[1]) == 0:
            acc, idt = item
        else:
            acc, idt = item, dt
        samples.append(as_samples(acc, name, scale))
        if idt is None:
            raise TypeError(f"{name}: no dt: give dt=, or (array, dt) tuples")
        dts.append(as_dt(idt, f"dt of {name}"))
    return samples, dts


def spectra(records, dt=None, periods=DEFAULT_PERIODS, damping=5.0, *, scale=1.0, jobs=None,
            progress=False, substeps="off", interp="linear"):
    """Response spectra of many records, on a pool of C++ threads.

    Args:
        records: a sequence whose items are sample arrays (then ``dt``
            applies to all), ``(array, dt)`` tuples, or :class:`Record`.
        dt, periods, damping, scale, substeps, interp: as for
            :func:`spectrum` (dt in s, periods in s or a set name, damping in
            percent).
        jobs: threads; None means every CPU this process may use.
        progress: False; True for a progress line on standard error; or a
            callable ``progress(done, total)`` called from this thread about
            ten times a second and once at the end.

    Returns:
        a list of :class:`Spectrum`, in the order of ``records``; each is
        exactly what :func:`spectrum` gives for that record.

    All records are checked before any is computed.  The interpreter lock
    is released while the threads run; Ctrl-C stops them after the records
    in progress.
    """
    samples, dts = _split_items(records, dt, scale)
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
    if not samples:
        return []
    pts = _core.spectra(samples, dts, per, frac, sub, how, jobs, cb, 0.1)
    return [Spectrum._from_points(p, per, pct, d) for p, d in zip(pts, dts)]
