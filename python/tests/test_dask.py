"""velaspectra.dask.flatfile: the same table on a cluster of processes as in
one process, and each row the engine's bits for its file."""

import pathlib

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, assert_bits_equal

dask = pytest.importorskip("dask", reason="python3-dask is not installed")
distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
pd = pytest.importorskip("pandas", reason="python3-pandas is not installed")
from velaspectra.dask import flatfile, period_label  # noqa: E402

# distributed's own use of tornado warns on this Python; not ours to fix.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

PERIODS = [0.01, 0.1, 0.2, 0.5, 1.0, 3.0, 10.0]


@pytest.fixture(scope="module")
def record_files():
    files = sorted(str(p) for p in ORIGINAL.glob("*") if p.is_file())
    if not files:
        pytest.skip(f"shared records absent ({ORIGINAL})")
    return files * 3  # several batches per worker


def test_local_process_cluster_gives_the_single_process_table(record_files):
    alone = flatfile(record_files, PERIODS, [5.0, 10.0], values=("psa", "sd"))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        spread = flatfile(record_files, PERIODS, [5.0, 10.0], values=("psa", "sd"), client=client,
                          batch_size=2)
        pids = set(client.run(lambda: __import__("os").getpid()).values())
    assert len(pids) == 2
    pd.testing.assert_frame_equal(spread, alone, check_exact=True)
    num = alone.select_dtypes("number").columns
    assert_bits_equal(spread[num].to_numpy(np.float64), alone[num].to_numpy(np.float64), "flatfile")
    assert len(alone) == 2 * len(record_files)
    assert list(alone["record"][::2]) == record_files


def test_rows_are_the_engine_s_values(record_files):
    path = record_files[0]
    table = flatfile([path], PERIODS, [2.0, 5.0], values=("psa", "psv"))
    rec = vs.read_record(path)
    s = vs.spectrum(rec.acc_cm_s2(), rec.dt, PERIODS, [2.0, 5.0])
    gm = vs.ground_motion(rec.acc_cm_s2(), rec.dt)
    for j in range(2):
        for v in ("psa", "psv"):
            cols = [f"{v}_{period_label(p)}" for p in PERIODS]
            assert_bits_equal(table[cols].to_numpy()[j], getattr(s, v)[j], f"{path} {v}")
        assert_bits_equal(table[["pga", "pgv", "pgd"]].to_numpy()[j], [gm.pga, gm.pgv, gm.pgd], "ground")
    assert table["units"].tolist() == ["cm/s^2"] * 2 and table["npts"][0] == rec.acc.size


def test_bad_files_raise_or_are_kept(tmp_path, record_files):
    bad = tmp_path / "bad.at2"
    bad.write_text("not a record\n")
    missing = str(tmp_path / "missing.at2")
    with pytest.raises(vs.RecordError, match="bad.at2"):
        flatfile([record_files[0], str(bad)], PERIODS)
    with pytest.raises(FileNotFoundError):
        flatfile([missing], PERIODS)
    kept = flatfile([str(bad), record_files[0], missing], PERIODS, errors="keep")
    assert kept["record"].tolist() == [str(bad), record_files[0], missing]
    assert "bad.at2" in kept["error"][0] and kept["error"][1] == "" and "FileNotFound" in kept["error"][2]
    assert np.isnan(kept["psa_T1"][0]) and np.isfinite(kept["psa_T1"][1])


@pytest.mark.parametrize("kwargs,err", [
    ({"periods": [0.1, 0.1]}, "distinct periods"),
    ({"periods": "long"}, "distinct periods"),
    ({"values": ("psa", "pga")}, "unknown spectral value"),
    ({"errors": "ignore"}, "errors must be"),
    ({"damping": 100.0}, "below 100 percent"),
])
def test_bad_arguments(record_files, kwargs, err):
    args = {"periods": PERIODS, **kwargs}
    with pytest.raises(ValueError, match=err):
        flatfile(record_files[:1], **args)


PAIRS = [("RSN8883_14383980_13849360.AT2", "RSN8883_14383980_13849090.AT2"),
         ("RSN8884_14383980_13873360.AT2", "RSN8884_14383980_13873090.AT2"),
         ("A-CAT090.AT2.smc", "A-CAT180.AT2.smc")]


@pytest.mark.skipif(not hasattr(vs._core, "rotd"), reason="this build has no RotD (vela/rotd.h)")
def test_rotd_flatfile_of_pairs_on_processes():
    pairs = [(str(ORIGINAL / a), str(ORIGINAL / b)) for a, b in PAIRS]
    if not all(pathlib.Path(p).exists() for pair in pairs for p in pair):
        pytest.skip(f"shared records absent ({ORIGINAL})")
    pairs = pairs * 2
    alone = flatfile(pairs, PERIODS, [5.0], percentiles=(50, 100))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        spread = flatfile(pairs, PERIODS, [5.0], percentiles=(50, 100), client=client, batch_size=1)
    pd.testing.assert_frame_equal(spread, alone, check_exact=True)
    h1, h2 = (vs.read_record(p) for p in pairs[0])
    r = vs.rotd(h1.acc_cm_s2(), h2.acc_cm_s2(), h1.dt, PERIODS, 5.0, (50, 100))
    cols = [f"psa_rotd50_{period_label(p)}" for p in PERIODS]
    assert_bits_equal(alone[cols].to_numpy()[0], r.psa[0, 0], "RotD50 row")
    assert alone["pga_rotd100"][0] == r.pga[1] and alone["record2"][0] == pairs[0][1]
    with pytest.raises(ValueError, match="all single files or all"):
        flatfile([pairs[0], pairs[0][0]], PERIODS)
