"""velaspectra.dask.flatfile: the same table on a cluster of processes as in
one process and as velaspectra.flatfile (the command's table, which
test_flatfile checks against vela flatfile itself)."""

import pathlib

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, assert_bits_equal

dask = pytest.importorskip("dask", reason="python3-dask is not installed")
distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
pd = pytest.importorskip("pandas", reason="python3-pandas is not installed")
from velaspectra.dask import flatfile  # noqa: E402

# distributed's own use of tornado warns on this Python; not ours to fix.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

PERIODS = [0.01, 0.1, 0.2, 0.5, 1.0, 3.0, 10.0]


@pytest.fixture(scope="module")
def record_files():
    # The agency files, which state their units (time,value text does not).
    files = sorted(str(p) for p in ORIGINAL.glob("*") if p.is_file() and p.suffix != ".csv")
    if not files:
        pytest.skip(f"shared records absent ({ORIGINAL})")
    return files * 3  # several batches per worker


def test_local_process_cluster_gives_the_single_process_table(record_files):
    alone = flatfile(record_files, PERIODS, [5.0, 10.0])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        spread = flatfile(record_files, PERIODS, [5.0, 10.0], client=client, batch_size=2)
        pids = set(client.run(lambda: __import__("os").getpid()).values())
    assert len(pids) == 2
    pd.testing.assert_frame_equal(spread, alone, check_exact=True)
    num = alone.select_dtypes("number").columns
    assert_bits_equal(spread[num].to_numpy(np.float64), alone[num].to_numpy(np.float64), "flatfile")
    assert len(alone) == 2 * len(record_files)
    assert list(alone["record"][::2]) == record_files
    pd.testing.assert_frame_equal(vs.flatfile(record_files, PERIODS, [5.0, 10.0]), alone,
                                  check_exact=True)


def test_rows_are_the_engine_s_values(record_files):
    path = record_files[0]
    table = flatfile([path], PERIODS, [2.0, 5.0], units="cm/s2")
    rec = vs.read_record(path)
    s = vs.spectrum(rec, periods=PERIODS, damping=[2.0, 5.0])
    gm = vs.ground_motion(rec)
    cols = [f"psa_cm_s2_T{p:.3f}" for p in PERIODS]
    for j in range(2):
        assert_bits_equal(table[cols].to_numpy()[j], s.psa[j], f"{path} psa")
        assert_bits_equal(table[["pga_cm_s2", "pgv_cm_s", "pgd_cm"]].to_numpy()[j], [gm.pga, gm.pgv, gm.pgd],
                          "ground")


def test_bad_files_raise_or_are_kept_out(tmp_path, record_files):
    bad = tmp_path / "bad.at2"
    bad.write_text("not a record\n")
    missing = str(tmp_path / "missing.at2")
    with pytest.raises(vs.RecordError, match="bad.at2") as info:
        flatfile([record_files[0], str(bad)], PERIODS)
    assert info.value.problem == "unknown_format"
    with pytest.raises(FileNotFoundError):
        flatfile([missing], PERIODS)
    kept = flatfile([str(bad), record_files[0], missing], PERIODS, errors="keep")
    assert kept["record"].tolist() == [record_files[0]]
    assert len(kept.attrs["errors"]) == 2
    assert kept.attrs["errors"][0].startswith(f"{bad}: not a format vela reads")
    assert kept.attrs["errors"][1].startswith(f"{missing}: cannot open")


def test_record_errors_cross_the_process_boundary(tmp_path):
    bad = tmp_path / "bad.at2"
    bad.write_text("not a record\n")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        with pytest.raises(vs.RecordError) as info:
            flatfile([str(bad)], PERIODS, client=client)
    assert info.value.path == str(bad) and info.value.problem == "unknown_format"


PAIRS = [("RSN8883_14383980_13849360.AT2", "RSN8883_14383980_13849090.AT2"),
         ("RSN8884_14383980_13873360.AT2", "RSN8884_14383980_13873090.AT2"),
         ("A-CAT090.AT2.smc", "A-CAT180.AT2.smc")]


def test_flatfile_of_pairs_on_processes():
    pairs = [(str(ORIGINAL / a), str(ORIGINAL / b)) for a, b in PAIRS]
    if not all(pathlib.Path(p).exists() for pair in pairs for p in pair):
        pytest.skip(f"shared records absent ({ORIGINAL})")
    pairs = pairs * 2
    alone = flatfile(pairs, PERIODS, [5.0])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        spread = flatfile(pairs, PERIODS, [5.0], client=client, batch_size=1)
    pd.testing.assert_frame_equal(spread, alone, check_exact=True)
    h1, h2 = (vs.read_record(p) for p in pairs[0])
    r = vs.rotd(h1, h2, periods=PERIODS, damping=5.0, percentiles=(50,))
    cols = [f"rotd50_psa_g_T{p:.3f}" for p in PERIODS]
    assert_bits_equal(alone[cols].to_numpy()[0], r.psa[0, 0] / vs.G, "RotD50 row")
    assert alone["rotd50_pga_g"][0] == r.pga[0] / vs.G and alone["record_h2"][0] == pairs[0][1]
    with pytest.raises(ValueError, match="all single files or all"):
        flatfile([pairs[0], pairs[0][0]], PERIODS)
