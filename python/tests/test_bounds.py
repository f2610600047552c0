"""Arguments as a hostile caller gives them, drawn at random (seeded): every
call returns finite results or raises ValueError or TypeError with a
message, never anything else, and the limits are the library's."""

import math
import random

import numpy as np
import pytest

import velaspectra as vs

NUMBERS = [0.0, -0.0, 1e-320, 1e-310, 1e-12, 1e-9, 0.005, 0.01, 1.0, 5.0, 15.0, 99.99, 100.0, 1e6, 1e12, 1e13,
           1e300, -1.0, math.inf, -math.inf, math.nan, 2**31, 2**63]


def draw_number(rng):
    return rng.choice(NUMBERS) if rng.random() < 0.7 else 10.0 ** rng.uniform(-15, 15) * rng.choice([1, -1])


def draw_list(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return draw_number(rng)
    if kind == 1:
        return [draw_number(rng) for _ in range(rng.randrange(0, 5))]
    if kind == 2:
        values = [float(draw_number(rng)) for _ in range(rng.randrange(1, 4))]
        with np.errstate(all="ignore"):
            return np.array(values, dtype=np.float64).astype(rng.choice([np.float64, np.float32]))
    if kind == 3:
        return rng.choice(["nga-west2", "long", "short", "bogus", "", "1,2"])
    if kind == 4:
        return rng.choice([None, object(), [[1.0, 2.0]], np.zeros((2, 2)), "5"])
    return [rng.choice([1.0, "x", None, math.nan])]


def draw_record(rng):
    n = rng.choice([0, 1, 2, 50, 300])
    kind = rng.randrange(5)
    if kind == 0:
        return np.sin(np.arange(n) / 7.0) * 100.0
    if kind == 1:
        a = np.sin(np.arange(n) / 5.0)
        if n:
            a[rng.randrange(n)] = rng.choice([math.nan, math.inf, 1e308])
        return a
    if kind == 2:
        return (np.arange(n) % 7).astype(rng.choice([np.int32, np.float32, np.int64, np.uint8]))
    if kind == 3:
        return rng.choice([None, "acc", np.zeros((3, 3)), [1.0, "x"], np.array([1 + 2j])])
    return list(np.cos(np.arange(n) / 3.0))


def finite_fields(result):
    for name, value in vars(result).items():
        if isinstance(value, np.ndarray) and value.dtype.kind == "f":
            assert np.all(np.isfinite(value) | (value == -1.0)), name


@pytest.mark.parametrize("seed", range(8))
def test_random_arguments_give_results_or_clear_errors(seed):
    rng = random.Random(seed)
    for _ in range(150):
        which = rng.randrange(3)
        acc = draw_record(rng)
        dt = draw_number(rng) if rng.random() < 0.9 else rng.choice([None, "0.01", [0.01]])
        kwargs = {}
        if rng.random() < 0.5:
            kwargs["substeps"] = rng.choice(["auto", "off", 0, 1, 1000, 1001, -2, "many", 2.5])
        try:
            if which == 0:
                r = vs.spectrum(acc, dt, draw_list(rng), draw_list(rng), **kwargs)
            elif which == 1:
                r = vs.rotd(acc, draw_record(rng), dt, draw_list(rng), draw_list(rng), **kwargs)
            else:
                r = vs.ground_motion(acc, dt)
        except (ValueError, TypeError) as e:
            assert str(e), type(e)
            assert "\n" not in str(e).strip() or which == 1, str(e)
            continue
        finite_fields(r)


@pytest.mark.parametrize("dt", [1e-310, 1e-320, 0.0, -0.01, math.nan, 2e6])
def test_sample_intervals_outside_the_limits_are_refused(dt):
    acc = np.sin(np.arange(200) / 7.0)
    for call in (lambda: vs.spectrum(acc, dt, [1.0]), lambda: vs.rotd(acc, acc, dt, [1.0])):
        with pytest.raises(ValueError, match="dt"):
            call()


@pytest.mark.parametrize("period", [1e-13, 1e13, 1e-300])
def test_periods_outside_the_limits_are_refused(period):
    acc = np.sin(np.arange(200) / 7.0)
    with pytest.raises(ValueError, match="a period must be from 1e-12 to 1e\\+12 s"):
        vs.spectrum(acc, 0.01, [period])


def test_long_periods_tend_to_the_peak_ground_displacement():
    acc = np.sin(np.arange(3000) / 9.0) * np.exp(-np.arange(3000) / 400.0) * 150.0 + 3.0
    g = vs.ground_motion(acc, 0.01)
    s = vs.spectrum(acc, 0.01, [1e10, 1e12])
    assert np.allclose(s.sd / g.pgd, 1.0, rtol=1e-9, atol=0.0)
