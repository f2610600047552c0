"""velaspectra: earthquake response spectra with the vela C engine, on numpy.

Every number is the double the C library computes (the same bits as
``vela_spectrum`` and the vela programs); this package only checks and
converts arguments and lays results out as numpy arrays.

Units: ``dt`` and ``periods`` in seconds, ``damping`` in percent of
critical.  Every result is in one working unit: samples are converted to
cm/s^2 first (a :class:`Record` by the units its file states, an array by
``units=``, default cm/s^2), so Sd is in cm, Sv and PSV in cm/s, Sa and PSA
in cm/s^2; ``to_frame()`` tables divide accelerations once by the unit
asked (g by default), with the vela command's column names.  Sub-steps
default to ``"auto"``, as in the command.

Functions
---------
spectrum(acc, dt, periods, damping)       one record -> Spectrum
spectra(records, dt, ..., jobs, progress)  many records on C++ threads
rotd(acc1, acc2, dt, periods, damping)    orientation-independent spectra
ground_motion(acc, dt)                    PGA, PGV, PGD
flatfile(paths or pairs, ...)             vela flatfile's table, a DataFrame
spectrum_fixed(acc, dt, ..., gal2int_scale=) specfixed's fixed-point spectrum
period_set(name), period_sets()           the library's period lists
read_record(path, units=, dt=, demean=)   record files -> Record, as vela reads them
read_records(path)                        every component of a file -> Records
format_names()                            the record formats the readers know
pair_rule(dt1, n1, dt2, n2)               the one rule for two components
from_g(acc)                               samples in g -> cm/s^2
measures(acc, dt), pair_measures(a1, a2, dt)  intensity measures (Arias,
                                          durations, CAV, SI, ...): see
                                          velaspectra._measures
response_history(acc, dt, period)         u, v, a of one oscillator
process(acc, dt, highpass=, ...)          trend, taper, pads, filters, baseline

The submodule velaspectra.dask builds the same flatfile with Dask.
"""

from . import _core
from ._api import (
    DEFAULT_PERIODS,
    DEFAULT_SUBSTEPS,
    DEFAULT_UNITS,
    G,
    FixedSpectrum,
    GroundMotion,
    PairWarning,
    Record,
    RecordError,
    RotD,
    Spectrum,
    default_jobs,
    from_g,
    ground_motion,
    pair_rule,
    period_set,
    period_sets,
    read_record,
    read_records,
    format_names,
    rotd,
    spectra,
    spectrum,
    spectrum_fixed,
)
from ._flatfile import flatfile

from . import _measures
from ._measures import (
    MeasureInfo,
    Measures,
    PairMeasures,
    Husid,
    SpectrumIntensity,
    ResponseHistory,
    measure_table,
    measures,
    pair_measures,
    arias,
    husid,
    husid_times,
    significant_duration,
    cav,
    cav5,
    cav_std,
    bracketed_duration,
    spectrum_intensity,
    response_history,
)
from ._process import Processed, butterworth, process

from ._fourier import FourierSpectrum, eas, fas, fourier, frequency_set, frequency_sets, ko_smooth

__version__ = _core.__version__

__all__ = [
    "DEFAULT_PERIODS",
    "DEFAULT_SUBSTEPS",
    "DEFAULT_UNITS",
    "G",
    "FixedSpectrum",
    "FourierSpectrum",
    "GroundMotion",
    "PairWarning",
    "Processed",
    "Record",
    "RecordError",
    "RotD",
    "Spectrum",
    "butterworth",
    "default_jobs",
    "eas",
    "fas",
    "fourier",
    "frequency_set",
    "frequency_sets",
    "ko_smooth",
    "from_g",
    "flatfile",
    "ground_motion",
    "pair_rule",
    "period_set",
    "period_sets",
    "process",
    "read_record",
    "read_records",
    "format_names",
    "rotd",
    "spectra",
    "spectrum",
    "spectrum_fixed",
    *_measures.__all__,
]
