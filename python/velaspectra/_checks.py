"""Argument checks: every input becomes exactly the doubles the engine reads.

The engine takes C-contiguous float64 samples.  An array of another real type
is accepted when each value converts exactly (float16/32, integers up to
2**53 in magnitude); anything else is refused with a message that names the
argument, before any work starts.
"""

import math
import numbers

import numpy as np

# Integers of at most 53 significant bits are doubles exactly.
_EXACT_INT_LIMIT = 2**53


def _kind_error(name, arr):
    return TypeError(
        f"{name} must hold real numbers (float or integer), not {arr.dtype} values"
    )


def as_float_array(values, name, ndim=1, allow_empty=False):
    """values as a C-contiguous float64 array of `ndim` dimensions.

    Raises TypeError for values that are not real numbers, ValueError for a
    wrong shape, an empty array (unless allowed), a lossy integer
    conversion, or a NaN or infinite value.
    """
    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be an array of numbers, not {type(values).__name__}")
    if isinstance(values, np.ma.MaskedArray) and np.ma.is_masked(values):
        raise TypeError(f"{name} has masked values: fill them first (numpy.ma.filled)")
    try:
        arr = np.asarray(values)
    except (ValueError, TypeError) as exc:  # ragged lists and the like
        raise ValueError(f"{name} is not an array of numbers: {exc}") from None
    kind = arr.dtype.kind
    if kind == "b" or kind not in "fiu":
        raise _kind_error(name, arr)
    if arr.ndim != ndim:
        want = "a scalar" if ndim == 0 else f"{ndim}-D"
        raise ValueError(f"{name} must be {want}, not an array of shape {arr.shape}")
    if arr.size == 0 and not allow_empty:
        raise ValueError(f"{name} is empty")
    if kind in "iu" and arr.dtype.itemsize >= 8 and arr.size:
        # int64 / uint64: exact only up to 2**53 in magnitude.
        if kind == "u":
            big = arr > np.uint64(_EXACT_INT_LIMIT)
        else:
            big = (arr > _EXACT_INT_LIMIT) | (arr < -_EXACT_INT_LIMIT)
        if big.any():
            i = int(np.flatnonzero(big.ravel())[0])
            raise ValueError(
                f"{name}[{i}] = {arr.ravel()[i]} has more than 53 significant bits: "
                "it is not a float64 exactly"
            )
    # Contiguous and aligned: an array can be neither (a slice, a view of a
    # buffer at an odd offset, as unpickling out-of-band data gives).
    out = np.require(arr, dtype=np.float64, requirements=["C", "A"])
    if kind == "f" and arr.dtype.itemsize > 8:
        # long double: exact only where the value is a double already.
        lossy = (out.astype(arr.dtype) != arr) & np.isfinite(arr)
        if lossy.any():
            i = int(np.flatnonzero(lossy.ravel())[0])
            raise ValueError(f"{name}[{i}] is not a float64 exactly ({arr.dtype} value)")
    if kind == "f":
        bad = ~np.isfinite(out)
        if bad.any():
            i = int(np.flatnonzero(bad.ravel())[0])
            raise ValueError(f"{name}[{i}] is {out.ravel()[i]}: values must be finite")
    return out


def as_samples(acc, name="acc", scale=1.0):
    """The samples of one record, scaled: float64, 1-D, finite, not empty."""
    out = as_float_array(acc, name)
    scale = as_real(scale, "scale")
    if scale != 1.0:
        # One rounded product per sample, as specfloat scales its input.
        with np.errstate(over="ignore"):
            out = out * scale
        bad = ~np.isfinite(out)
        if bad.any():
            i = int(np.flatnonzero(bad)[0])
            raise ValueError(f"{name}[{i}] is not finite after scaling by {scale!r}")
    return out


def as_real(value, name):
    """A finite real scalar (Python or numpy), as a float."""
    if isinstance(value, np.ndarray) and value.ndim == 0 and value.dtype.kind in "fiu":
        value = value.item()
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    x = float(value)
    if isinstance(value, numbers.Integral) and int(value) != x:
        raise ValueError(f"{name} = {value} is not a float64 exactly")
    if not math.isfinite(x):
        raise ValueError(f"{name} must be finite, not {x!r}")
    return x


def as_dt(dt, name="dt"):
    """The sample interval, s: finite and above 0."""
    if dt is None:
        raise TypeError(f"{name} (the sample interval, s) is required")
    x = as_real(dt, name)
    if not x > 0.0:
        raise ValueError(f"{name} must be above 0 s, not {x!r}")
    return x


def as_periods(periods, period_set):
    """Natural periods, s: 1-D, finite, above 0; a name picks a named set."""
    if isinstance(periods, str):
        return period_set(periods)
    scalar = np.ndim(periods) == 0
    arr = as_float_array(np.atleast_1d(periods) if scalar else periods, "periods")
    bad = ~(arr > 0.0)
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        raise ValueError(f"periods[{i}] = {arr[i]!r}: periods must be above 0 s")
    return arr


def as_dampings(damping):
    """Damping in percent of critical (scalar or 1-D) -> fractions for the engine.

    Each value must lie in [0, 100).  The fraction is pct / 100.0, one
    division, as specfloat turns its damping argument into a ratio.
    """
    scalar = np.ndim(damping) == 0
    pct = as_float_array(np.atleast_1d(damping) if scalar else damping, "damping")
    bad = ~((pct >= 0.0) & (pct < 100.0))
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        raise ValueError(
            f"damping[{i}] = {pct[i]!r} %: damping must be at least 0 and below 100 percent"
        )
    return pct, pct / 100.0


def as_jobs(jobs, default, name="jobs"):
    """A thread count: a whole number >= 1, or None for ``default``.

    ``name`` is the argument as the caller wrote it (``threads`` or
    ``jobs``), which the messages name.
    """
    if jobs is None:
        return default
    if isinstance(jobs, (bool, np.bool_)) or not isinstance(jobs, numbers.Integral):
        raise TypeError(f"{name} must be an integer or None, not {type(jobs).__name__}")
    if jobs < 1:
        raise ValueError(f"{name} must be at least 1, not {jobs}")
    return min(int(jobs), 1 << 16)


# The engine's codes for sub-steps (VELA_SUBSTEPS_OFF / _AUTO) and
# interpolations (VELA_INTERP_LINEAR / _SINC), include/vela/engine.h.
_SUBSTEPS = {"off": 0, "auto": -1}
_INTERP = {"linear": 0, "sinc": 1}
# The vela command takes at most this many fixed sub-steps; so does Python.
MAX_FIXED_SUBSTEPS = 1000


def as_substeps(substeps):
    """'off', 'auto' or a whole number K >= 1 to the engine's code."""
    if isinstance(substeps, str):
        if substeps in _SUBSTEPS:
            return _SUBSTEPS[substeps]
        raise ValueError(f"substeps must be 'auto', 'off' or a whole number >= 1, not {substeps!r}")
    if isinstance(substeps, (bool, np.bool_)) or not isinstance(substeps, numbers.Integral):
        raise TypeError(f"substeps must be 'auto', 'off' or an integer, not {type(substeps).__name__}")
    if not 1 <= substeps <= MAX_FIXED_SUBSTEPS:
        raise ValueError(f"substeps must be from 1 to {MAX_FIXED_SUBSTEPS}, not {substeps}")
    return int(substeps)


def as_interp(interp):
    if not isinstance(interp, str) or interp not in _INTERP:
        raise ValueError(f"interp must be 'linear' or 'sinc', not {interp!r}")
    return _INTERP[interp]
