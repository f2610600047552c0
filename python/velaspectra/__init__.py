"""velaspectra: earthquake response spectra with the vela C engine, on numpy.

Every number is the double the C library computes (the same bits as
``vela_spectrum`` and the vela programs); this package only checks and
converts arguments and lays results out as numpy arrays.

Units: ``dt`` and ``periods`` in seconds, ``damping`` in percent of
critical.  Outputs follow the units of the samples (times ``scale``): give
samples in cm/s^2 for Sd in cm, Sv and PSV in cm/s, Sa and PSA in cm/s^2;
``scale=velaspectra.G`` (980.665) converts samples in g.

Functions:
    spectrum(acc, dt, periods, damping)      one record -> Spectrum
    spectra(records, dt, ..., jobs, progress) many records on C++ threads
    rotd(acc1, acc2, dt, periods, damping)   orientation-independent spectra
    ground_motion(acc, dt)                   PGA, PGV, PGD
    spectrum_fixed(acc, dt, ..., gal2int_scale=) specfixed's fixed-point spectrum
    period_set(name), period_sets()          the library's period lists
    read_record(path)                        agency record files -> Record
    from_g(acc)                              samples in g -> cm/s^2
    process(acc, dt, highpass=, ...)         trend, taper, pads, filters, baseline
The submodule velaspectra.dask builds flatfiles over many files with Dask.
"""

from . import _core
from ._api import (
    DEFAULT_PERIODS,
    G,
    FixedSpectrum,
    GroundMotion,
    Record,
    RecordError,
    RotD,
    Spectrum,
    default_jobs,
    from_g,
    ground_motion,
    period_set,
    period_sets,
    read_record,
    rotd,
    spectra,
    spectrum,
    spectrum_fixed,
)
from ._process import Processed, butterworth, process

__version__ = _core.__version__

__all__ = [
    "DEFAULT_PERIODS",
    "G",
    "FixedSpectrum",
    "GroundMotion",
    "Processed",
    "Record",
    "RecordError",
    "RotD",
    "Spectrum",
    "butterworth",
    "default_jobs",
    "from_g",
    "ground_motion",
    "period_set",
    "period_sets",
    "process",
    "read_record",
    "rotd",
    "spectra",
    "spectrum",
    "spectrum_fixed",
]
