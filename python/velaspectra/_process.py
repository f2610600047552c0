"""Record processing before spectra: the steps of the C library's vela_process.

Trend removal, Hann taper, zero pads, acausal (or causal) Butterworth
high-pass and low-pass filters, the order-6 polynomial baseline, and the
lowest usable frequency, in that order.  The numbers are the library's
doubles; the defaults are the library's (``vela_process_defaults``), so this
module names none of its own.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass
from typing import Optional, Tuple, Union

import numpy as np

from . import _core
from ._api import Record
from ._checks import as_dt, as_real, as_samples

_DETREND = {
    "none": _core.DETREND_NONE,
    "mean": _core.DETREND_MEAN,
    "linear": _core.DETREND_LINEAR,
}
_DETREND_NAMES = {v: k for k, v in _DETREND.items()}


@dataclass(frozen=True, eq=False)
class Processed:
    """A processed record and every parameter the processing used.

    Attributes
    ----------
    acc : numpy.ndarray
        The processed samples, float64, in the units of the input (times
        ``scale``); ``nout`` samples (the pads included when kept).
    dt : float
        Sample interval, s.
    record : Record or None
        The input :class:`Record` with ``acc`` replaced by the processed
        samples (in cm/s^2, units "cm/s^2", when the Record states its
        units), when a Record was given, so that ``spectrum(p.record)``
        works; None for an array.
    detrend : str
        ``"none"``, ``"mean"`` or ``"linear"``.
    mean, slope : float
        The removed mean (units of acc) and slope (units/s, about the
        record's middle).
    taper : float
        Fraction of the record tapered at each end; ``taper_samples`` the
        count at each end.
    npad : int
        Zeros added at each end for the filters; ``keep_pads`` whether the
        result keeps them.
    hp_hz, lp_hz : float
        Corners of the high-pass and low-pass filters, Hz (0: not applied).
    hp_order, lp_order : int
        Their orders per pass (0: not applied).
    npass : int
        2 for the acausal filter (forward and backward), 1 causal, 0 none.
    nroll : float
        The databases' roll-off parameter, order / 2.
    baseline_coefs : tuple of float
        c2 .. c6 of the fitted displacement polynomial (units / s^k), zeros
        when no baseline was removed.
    luf_factor, luf_hz : float
        Lowest usable frequency = luf_factor x hp_hz (0 without high-pass).
    max_period : float
        Longest usable period 1 / luf_hz, s (inf without a high-pass).
    """

    acc: np.ndarray
    dt: float
    record: Optional[Record]
    detrend: str
    mean: float
    slope: float
    taper: float
    taper_samples: int
    npad: int
    keep_pads: bool
    hp_hz: float
    hp_order: int
    lp_hz: float
    lp_order: int
    npass: int
    nroll: float
    baseline: bool
    baseline_coefs: Tuple[float, ...]
    luf_factor: float
    luf_hz: float
    max_period: float

    def usable(self, periods) -> np.ndarray:
        """A boolean mask: True where a period (s) is at most ``max_period``."""
        return np.asarray(periods, dtype=np.float64) <= self.max_period


def _corner(value, name: str) -> float:
    if value is None:
        return 0.0
    x = as_real(value, name)
    if not x > 0.0:
        raise ValueError(f"{name} must be above 0 Hz, not {x!r} (None: no filter)")
    return x


def _order(value, default: int, name: str) -> int:
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    return int(value)


def process(
    acc: Union[np.ndarray, Record],
    dt: Optional[float] = None,
    *,
    detrend: str = "none",
    taper: float = 0.0,
    pad: Union[str, float] = "auto",
    keep_pads: bool = False,
    highpass: Optional[float] = None,
    lowpass: Optional[float] = None,
    order: Optional[int] = None,
    hp_order: Optional[int] = None,
    lp_order: Optional[int] = None,
    causal: bool = False,
    baseline: bool = False,
    luf_factor: Optional[float] = None,
    scale: float = 1.0,
) -> Processed:
    """Process one record before its spectra, as ``vela process`` does.

    The steps run in this order, each only when asked: remove the mean or a
    least-squares line (``detrend``); Hann taper over ``taper`` of the
    record at each end; zero pads at both ends (only with a filter); the
    Butterworth high-pass, then the low-pass, as second-order sections,
    forward and backward (zero phase) unless ``causal``; the pads cut off
    unless ``keep_pads``; the baseline (a polynomial c2 t^2 + ... + c6 t^6
    fitted to the displacement, its second derivative subtracted).

    Parameters
    ----------
    acc : array_like or Record
        Acceleration samples, 1-D; or a :class:`Record`, whose ``dt`` is
        then the default and whose samples are processed in cm/s^2 (as
        ``vela process`` does), or as they are times ``scale`` when the
        Record does not state its units.
    dt : float, optional
        Sample interval, s (the Record's by default).
    detrend : {"none", "mean", "linear"}
        Trend removed first.
    taper : float
        Fraction of the record tapered at each end, 0 to 0.5 (0: none).
    pad : "auto" or float
        Zero pad at each end: ``"auto"`` is 0.75 n / fc seconds (a total of
        1.5 n / fc, the high-pass's order n and corner fc), rounded up to
        whole samples; a number gives the seconds at each end.
    keep_pads : bool
        Keep the pads in the result (the PEER records do).
    highpass, lowpass : float, optional
        Corners in Hz (None: that filter is off); below the Nyquist
        frequency, the high-pass below the low-pass.
    order : int, optional
        Order per pass of both filters (the library's default, 4, when
        None); ``hp_order`` and ``lp_order`` set one of them.
    causal : bool
        Forward only (npass 1) instead of forward and backward (npass 2).
    baseline : bool
        Subtract the order-6 polynomial baseline (needs 5 samples).
    luf_factor : float, optional
        Lowest usable frequency / high-pass corner (library default 1.25).
    scale : float
        Factor applied to each sample first (``G`` for samples in g).

    Returns
    -------
    Processed
        The samples and every parameter as applied.

    Raises
    ------
    TypeError
        For arguments of the wrong kind.
    ValueError
        For a value out of range (the library's message).
    """
    rec = acc if isinstance(acc, Record) else None
    if rec is not None:
        dt = rec.dt if dt is None else dt
        if rec.scale_to_cm_s2 is not None:
            # A Record of known units is processed in cm/s^2, as the vela
            # command processes every record.
            if scale != 1.0:
                raise ValueError("scale applies to arrays and to Records of unknown units: "
                                 "a Record of known units is processed in cm/s^2")
            acc = rec.acc_cm_s2()
        else:
            acc = rec.acc
    a = as_samples(acc, "acc", scale)
    dt = as_dt(dt)
    opts = process_options(detrend=detrend, taper=taper, pad=pad, keep_pads=keep_pads, highpass=highpass,
                           lowpass=lowpass, order=order, hp_order=hp_order, lp_order=lp_order, causal=causal,
                           baseline=baseline, luf_factor=luf_factor)
    out, rep = _core.process(a, dt, opts)
    return _processed(rec, out, rep, dt)


def process_options(*, detrend: str = "none", taper: float = 0.0, pad: Union[str, float] = "auto",
                    keep_pads: bool = False, highpass: Optional[float] = None, lowpass: Optional[float] = None,
                    order: Optional[int] = None, hp_order: Optional[int] = None, lp_order: Optional[int] = None,
                    causal: bool = False, baseline: bool = False, luf_factor: Optional[float] = None) -> dict:
    """The keywords of :func:`process` checked, as the library's options
    (a dict of vela_process_options' fields, from its defaults)."""
    opts = _core.process_defaults()
    if detrend not in _DETREND:
        raise ValueError(f"detrend must be one of {', '.join(_DETREND)}, not {detrend!r}")
    opts["detrend"] = _DETREND[detrend]
    opts["taper"] = as_real(taper, "taper")
    if isinstance(pad, str):
        if pad != "auto":
            raise ValueError(f"pad must be 'auto' or seconds, not {pad!r}")
        opts["pad_s"] = _core.PAD_AUTO
    else:
        opts["pad_s"] = as_real(pad, "pad")
        if opts["pad_s"] < 0.0:
            raise ValueError(f"pad must be at least 0 s, not {pad!r}")
    opts["keep_pads"] = int(bool(keep_pads))
    opts["hp_hz"] = _corner(highpass, "highpass")
    opts["lp_hz"] = _corner(lowpass, "lowpass")
    both = _order(order, opts["hp_order"], "order")
    opts["hp_order"] = _order(hp_order, both, "hp_order")
    opts["lp_order"] = _order(lp_order, both, "lp_order")
    opts["causal"] = int(bool(causal))
    opts["baseline"] = int(bool(baseline))
    if luf_factor is not None:
        opts["luf_factor"] = as_real(luf_factor, "luf_factor")
    return opts


def _processed(rec, out, rep, dt) -> Processed:
    out.setflags(write=False)
    processed_rec = None
    if rec is not None:
        if rec.scale_to_cm_s2 is not None:
            processed_rec = dataclasses.replace(rec, acc=out, dt=dt, units="cm/s^2", scale_to_cm_s2=1.0)
        else:
            processed_rec = dataclasses.replace(rec, acc=out, dt=dt)
    return Processed(
        acc=out,
        dt=dt,
        record=processed_rec,
        detrend=_DETREND_NAMES[rep["detrend"]],
        mean=rep["mean"],
        slope=rep["slope"],
        taper=rep["taper"],
        taper_samples=rep["taper_samples"],
        npad=rep["npad"],
        keep_pads=bool(rep["keep_pads"]),
        hp_hz=rep["hp_hz"],
        hp_order=rep["hp_order"],
        lp_hz=rep["lp_hz"],
        lp_order=rep["lp_order"],
        npass=rep["npass"],
        nroll=rep["nroll"],
        baseline=bool(rep["baseline"]),
        baseline_coefs=tuple(rep["baseline_coefs"]),
        luf_factor=rep["luf_factor"],
        luf_hz=rep["luf_hz"],
        max_period=rep["max_period"],
    )


def butterworth(kind: str, order: int, fc: float, dt: float) -> np.ndarray:
    """The library's digital Butterworth filter as second-order sections.

    Parameters
    ----------
    kind : {"highpass", "lowpass"}
    order : int
        Order n, 1 to 32.
    fc : float
        Corner, Hz, below the Nyquist frequency 1 / (2 dt).
    dt : float
        Sample interval, s.

    Returns
    -------
    numpy.ndarray
        Shape ((n + 1) // 2, 6), rows b0 b1 b2 a0 a1 a2 (scipy's ``sos``
        layout), the bilinear transform of the analog prototype with the
        corner prewarped.
    """
    kinds = {"highpass": _core.HIGHPASS, "lowpass": _core.LOWPASS}
    if kind not in kinds:
        raise ValueError(f"kind must be 'highpass' or 'lowpass', not {kind!r}")
    return _core.butterworth(kinds[kind], _order(order, 0, "order"), as_real(fc, "fc"), as_dt(dt))
