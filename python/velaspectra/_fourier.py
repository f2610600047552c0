"""Fourier amplitude spectra and the effective amplitude spectrum (EAS).

The numbers are the C library's (``vela_fourier``, ``vela_fas`` and
``vela_ko_smooth`` of fourier.h), the same doubles ``vela fourier``
prints; this module only checks arguments and lays results out.
"""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Optional, Sequence, Union

import numpy as np

from . import _core
from ._api import PairWarning, Record, _frozen, pair_rule, period_set
from ._checks import as_dt, as_float_array, as_periods, as_real, as_samples

ArrayLike = Union[Sequence[float], np.ndarray]

#: The quantities, in the library's (and the columns') order.
QUANTITIES = tuple(_core.fourier_quantities)
#: Their name for a single record.
SINGLE = _core.fourier_single_name

_NFFT = {"pow2": _core.NFFT_POW2, "n": _core.NFFT_N}


def frequency_set(name: str) -> np.ndarray:
    """A named list of centre frequencies, Hz (a new array).

    ``"nga-west2-eas"``: the 301 frequencies of the NGA-West2 EAS models,
    ``10 ** (k / 100)`` Hz for k = -100 .. 200 (0.1 to 100 Hz), each
    computed as ``pow(10.0, k / 100.0)`` by the C library.
    """
    try:
        return _core.frequency_set(name)
    except KeyError:
        raise ValueError(f"unknown frequency set {name!r}: use one of {frequency_sets()}") from None


def frequency_sets() -> list:
    """The names :func:`frequency_set` knows."""
    return list(_core.frequency_set_names())


def _nfft_rule(nfft: str) -> int:
    if nfft not in _NFFT:
        raise ValueError(f"nfft must be 'pow2' or 'n', not {nfft!r}")
    return _NFFT[nfft]


def _taper(taper) -> float:
    p = as_real(taper, "taper")
    if not 0.0 <= p <= 1.0:
        raise ValueError(f"taper must be a fraction from 0 to 1, not {p!r}")
    return p


def _window(bandwidth, cutoff, min_bins):
    b = _core.KO_BANDWIDTH if bandwidth is None else as_real(bandwidth, "bandwidth")
    if not b > 0.0:
        raise ValueError(f"bandwidth must be above 0, not {b!r}")
    if cutoff is None:
        c = _core.KO_CUTOFF
    elif isinstance(cutoff, str) and cutoff == "none":
        c = _core.KO_NO_CUTOFF
    else:
        c = as_real(cutoff, "cutoff")
        if not c > 0.0:
            raise ValueError(f"cutoff must be above 0 (or 'none'), not {c!r}")
    m = _core.KO_MIN_BINS if min_bins is None else min_bins
    if isinstance(m, bool) or not isinstance(m, (int, np.integer)) or m < 1:
        raise ValueError(f"min_bins must be a whole number of at least 1, not {m!r}")
    return b, c, int(m)


def _frequencies(frequencies) -> np.ndarray:
    if isinstance(frequencies, str):
        return frequency_set(frequencies)
    scalar = np.ndim(frequencies) == 0
    f = as_float_array(np.atleast_1d(frequencies) if scalar else frequencies, "frequencies")
    bad = ~(f > 0.0)
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        raise ValueError(f"frequencies[{i}] = {f[i]!r} is not above 0 Hz")
    return f


def _samples(acc, name: str, scale):
    """Samples (cm/s^2 for a Record) and the record's dt, path, component."""
    if isinstance(acc, Record):
        if scale != 1.0:
            raise ValueError(f"{name} is a Record, converted to cm/s^2 by its own units: give no scale")
        return as_samples(acc.acc_cm_s2(), name), acc.dt, acc.path, acc.component
    return as_samples(acc, name, scale), None, None, None


def fas(acc: Union[ArrayLike, Record], dt: Optional[float] = None, *, nfft: str = "pow2", demean: bool = False,
        taper: float = 0.0, scale: float = 1.0) -> tuple:
    """The unsmoothed one-sided Fourier amplitude spectrum of one record.

    ``FAS[k] = dt * |X[k]|`` for k = 0 .. nfft // 2, X the DFT (KISS FFT's
    complex transform) of the record padded with zeros to ``nfft`` points,
    at ``f[k] = k * df``, ``df = 1 / (nfft * dt)``.

    Parameters
    ----------
    acc : array_like or Record
        The samples (times ``scale``); a :class:`Record` in cm/s^2.
    dt : float, optional
        Sample interval, s (default: the Record's).
    nfft : {"pow2", "n"}
        The next power of two >= n (the published tables' convention), or n.
    demean : bool
        Subtract the mean (summed left to right, divided by n) first.
    taper : float
        Hann taper on this fraction of the record, half at each end.
    scale : float
        Factor on each sample first (``G`` for samples in g).

    Returns
    -------
    (frequencies, fas) : tuple of numpy.ndarray
        Hz, and units of the samples times s (cm/s for cm/s^2).
    """
    a, rdt, _, _ = _samples(acc, "acc", scale)
    dt = as_dt(rdt if dt is None else dt)
    values = _core.fas(a, dt, _nfft_rule(nfft), bool(demean), _taper(taper))
    n = a.size if nfft == "n" else 1 << (a.size - 1).bit_length()
    # The library's bins: df = 1.0 / (nfft * dt), f[k] = k * df.
    df = 1.0 / (float(n) * dt)
    return _frozen(np.arange(values.size, dtype=np.float64) * df), _frozen(values)


def ko_smooth(spectrum: ArrayLike, df: float, frequencies: Union[str, ArrayLike], *,
              bandwidth: Optional[float] = None, cutoff: Union[None, float, str] = None,
              min_bins: Optional[int] = None, nyquist: Optional[float] = None) -> np.ndarray:
    """Konno-Ohmachi smoothing of a spectrum on the bins ``k * df``.

    ``S(fc) = sum(W S) / sum(W)`` over the bins k >= 1 with
    ``|d| <= c / b``, ``W = (sin x / x) ** 4``, ``x = b * d``,
    ``d = log10(f) - log10(fc)`` (W = 1 at f = fc).  A frequency whose window
    holds fewer than ``min_bins`` bins, or above ``nyquist``, is NaN.

    Parameters
    ----------
    spectrum : array_like
        Values at bins 0, df, 2 df, ...
    df : float
        Bin spacing, Hz.
    frequencies : str or array_like
        Centre frequencies, Hz, or a set name.
    bandwidth : float, optional
        b (default 188.5).
    cutoff : float or "none", optional
        c (default 3); "none" takes every bin.
    min_bins : int, optional
        Default 3.
    nyquist : float, optional
        Frequencies above it are NaN (default: none).

    Returns
    -------
    numpy.ndarray
        The smoothed values, one per frequency.
    """
    s = as_float_array(spectrum, "spectrum")
    d = as_dt(df, "df")
    f = _frequencies(frequencies)
    b, c, m = _window(bandwidth, cutoff, min_bins)
    ny = 0.0 if nyquist is None else as_real(nyquist, "nyquist")
    out, _, _ = _core.ko_smooth(s, d, f, b, c, m, ny)
    return _frozen(out)


@dataclass(frozen=True, eq=False)
class FourierSpectrum:
    """Smoothed FAS of a record, or FAS, EAS and means of a pair.

    Attributes
    ----------
    frequencies : numpy.ndarray
        Centre frequencies, Hz.
    periods : numpy.ndarray or None
        The periods, s, when the centres were given as periods (fc = 1 / T).
    values : dict
        Quantity name -> array of one value per frequency, NaN where the cell
        is empty: ``"fas"`` for a record; ``"fas_h1"``, ``"fas_h2"``,
        ``"eas"`` (sqrt((F1^2 + F2^2) / 2)), ``"fas_gm"`` (sqrt(F1 F2)),
        ``"fas_am"`` ((F1 + F2) / 2) for a pair, each combined bin by bin
        before smoothing.  Units of the samples times s (cm/s for cm/s^2).
    bins : numpy.ndarray
        The bins in each window (int32).
    flags : numpy.ndarray
        1: above the Nyquist frequency, 2: fewer than min_bins bins, 0: a value.
    dt, nfft, df, nn, truncated
        The record's interval (s), the transform length, the bin spacing
        (Hz), the samples used, whether the pair's lengths differed.
    records : tuple
        (record, component) of each input Record, or () for arrays.
    """

    frequencies: np.ndarray
    periods: Optional[np.ndarray]
    values: dict
    bins: np.ndarray
    flags: np.ndarray
    dt: float
    nfft: int
    df: float
    nn: int
    truncated: bool
    pair: bool
    records: tuple = ()

    def __getitem__(self, name: str) -> np.ndarray:
        return self.values[name]

    def _wide_names(self, name, units, first):
        """The library's wide column names of one quantity (the command's)."""
        if self.periods is not None:
            return [_core.column_name(name, "fourier", units, float(self.periods[i])) for i in first]
        stem = _core.column_name(name, "fourier", units)
        labels = _core.frequency_labels([float(self.frequencies[i]) for i in first])
        return [f"{stem}_{label}" for label in labels]

    def to_frame(self, units: str = "g", layout: str = "long"):
        """A pandas DataFrame with the columns of ``vela fourier``.

        Parameters
        ----------
        units : {"g", "cm/s2", "m/s2", "mm/s2"}
            The acceleration unit of the columns (times s), the samples being
            in cm/s^2: one division of each value, as the command divides.
        layout : {"long", "wide"}
            A row per frequency, or one row with a column per quantity and
            distinct frequency (``eas_g_s_f1.023``) or period (``_T0.010``).
            The record columns are there when the inputs were Records.
        """
        import pandas as pd

        if layout not in ("long", "wide"):
            raise ValueError(f"layout must be 'long' or 'wide', not {layout!r}")
        # The FAS is the unit times s: one division of the cm/s value.
        per = _core.accel_per(units)
        head = {}
        if self.records:
            if self.pair:
                (r1, c1), (r2, c2) = self.records
                head = {"record_h1": r1, "component_h1": c1, "record_h2": r2, "component_h2": c2}
            else:
                head = {"record": self.records[0][0], "component": self.records[0][1]}
        head.update({"nfft": self.nfft, "df_hz": self.df})
        nf = self.frequencies.size
        if layout == "long":
            data = {k: [v] * nf for k, v in head.items()}
            data["frequency_hz"] = self.frequencies
            if self.periods is not None:
                data["period_s"] = self.periods
            data["bins"] = self.bins
            for name, v in self.values.items():
                data[_core.column_name(name, "fourier", units)] = v / per
            return pd.DataFrame(data)
        first, seen = [], set()
        for i, f in enumerate(self.frequencies.tolist()):
            if f not in seen:
                seen.add(f)
                first.append(i)
        data = {k: [v] for k, v in head.items()}
        for name, v in self.values.items():
            for i, col in zip(first, self._wide_names(name, units, first)):
                data[col] = [v[i] / per]
        return pd.DataFrame(data)


def fourier(acc1: Union[ArrayLike, Record], acc2: Union[None, ArrayLike, Record] = None,
            dt: Optional[float] = None, frequencies: Union[str, ArrayLike] = "nga-west2-eas", *,
            periods: Union[None, str, ArrayLike] = None, quantities: Optional[Sequence[str]] = None,
            nfft: str = "pow2", demean: bool = False, taper: float = 0.0, bandwidth: Optional[float] = None,
            cutoff: Union[None, float, str] = None, min_bins: Optional[int] = None,
            scale: float = 1.0) -> FourierSpectrum:
    """Konno-Ohmachi smoothed FAS of a record, or EAS (and more) of a pair.

    Definitions (those of ``vela fourier`` and fourier.h): the record,
    demeaned and tapered only when asked, padded to ``nfft`` points;
    ``FAS[k] = dt * |DFT(a)[k]|`` one-sided; for a pair, bin by bin before
    smoothing, ``EAS = sqrt((F1**2 + F2**2) / 2)``, ``fas_gm = sqrt(F1 F2)``,
    ``fas_am = (F1 + F2) / 2``; then at each centre fc
    ``S(fc) = sum(W S) / sum(W)``, ``W = (sin x / x) ** 4``,
    ``x = b d``, ``d = log10(f) - log10(fc)``, over the bins k >= 1 with
    ``|d| <= c / b``.  A centre above the Nyquist frequency
    (``0.5 / dt``) or whose window holds fewer than ``min_bins`` bins is
    NaN, with its flag.

    Parameters
    ----------
    acc1, acc2 : array_like or Record
        One record, or two orthogonal horizontals with the same dt (the
        first samples of each, as many as the shorter has, when their
        lengths differ, with a :class:`PairWarning`).  Records are taken in
        cm/s^2.
    dt : float, optional
        Sample interval, s (default: the Records').
    frequencies : str or array_like
        Centre frequencies, Hz, or a set name (default "nga-west2-eas").
    periods : str or array_like, optional
        Centres given as periods instead, s (fc = 1 / T, one division).
    quantities : sequence of str, optional
        For a pair, which of ``QUANTITIES`` (default fas_h1, fas_h2, eas).
    nfft : {"pow2", "n"}
    demean : bool
    taper : float
        As for :func:`fas`.
    bandwidth, cutoff, min_bins
        As for :func:`ko_smooth` (188.5, 3, 3).
    scale : float
        Factor on each sample of arrays first (``G`` for g to cm/s^2).

    Returns
    -------
    FourierSpectrum
    """
    pair = acc2 is not None
    a1, dt1, p1, c1 = _samples(acc1, "acc1", scale)
    a2, dt2, p2, c2 = _samples(acc2, "acc2", scale) if pair else (None, None, None, None)
    if dt is None:
        if dt1 is not None and dt2 is not None and dt1 != dt2:
            raise ValueError(f"the components have different sample intervals ({dt1!r} and {dt2!r} s)")
        dt = dt1 if dt1 is not None else dt2
    dt = as_dt(dt)
    if pair:
        # The library cuts both to the shorter itself; the rule and its note
        # are the layer's, as for rotd().
        _, note = pair_rule(dt, a1.size, dt, a2.size)
        if note:
            warnings.warn(f"acc1, acc2: {note}", PairWarning, stacklevel=2)
    if periods is not None:
        per = as_periods(periods, period_set)
        freqs = 1.0 / per
    else:
        per = None
        freqs = _frequencies(frequencies)
    if not pair:
        names = [SINGLE]
        qs = [0]
    else:
        names = list(quantities) if quantities is not None else ["fas_h1", "fas_h2", "eas"]
        for n in names:
            if n not in QUANTITIES:
                raise ValueError(f"unknown quantity {n!r}: use {list(QUANTITIES)}")
        if len(set(names)) != len(names):
            raise ValueError(f"a quantity is given twice in {names}")
        qs = [QUANTITIES.index(n) for n in names]
    b, c, m = _window(bandwidth, cutoff, min_bins)
    d = _core.fourier(a1, a2, dt, freqs, qs, _nfft_rule(nfft), bool(demean), _taper(taper), b, c, m)
    values = {n: _frozen(d["values"][i].copy()) for i, n in enumerate(names)}
    records = ()
    if p1 is not None and (not pair or p2 is not None):
        records = ((p1, c1), (p2, c2)) if pair else ((p1, c1),)
    return FourierSpectrum(
        frequencies=_frozen(freqs.copy()), periods=None if per is None else _frozen(per.copy()), values=values,
        bins=_frozen(d["bins"]), flags=_frozen(d["flags"]), dt=dt, nfft=int(d["nfft"]), df=float(d["df"]),
        nn=int(d["nn"]), truncated=bool(d["truncated"]), pair=pair, records=records)


def eas(acc1: Union[ArrayLike, Record], acc2: Union[ArrayLike, Record], dt: Optional[float] = None,
        frequencies: Union[str, ArrayLike] = "nga-west2-eas", **options) -> np.ndarray:
    """The smoothed EAS of a pair at the frequencies: ``fourier(...)["eas"]``.

    ``EAS = sqrt((FAS1**2 + FAS2**2) / 2)`` bin by bin, then smoothed; see
    :func:`fourier` for the options and the empty (NaN) cells.
    """
    return fourier(acc1, acc2, dt, frequencies, quantities=["eas"], **options)["eas"]
