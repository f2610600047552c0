#!/usr/bin/env python3
"""Reproduces the table of docs/specfloat-specfixed.md "How close the integer program comes".

    python3 bench/fixed_vs_float.py [data folder, default ../shared/data]

Runs specfloat and specfixed (build/release) at 5 % damping on the real
records and prints, per band of periods, the largest deviation of specfixed
from specfloat in percent, Sd / PSV.
"""
import os
import re
import subprocess
import sys

data = sys.argv[1] if len(sys.argv) > 1 else "../shared/data"
if not os.path.isdir(f"{data}/series"):
    print(f"fixed_vs_float.py: no {data}/series (give the data folder)", file=sys.stderr)
    sys.exit(77)  # CTest's skip
# BIN: the build tree (CTest's smoke run, label bench_smoke, names its own).
bin_dir = os.environ.get("BIN", "build/release")
bands = [(0.02, 0.05), (0.06, 0.1), (0.11, 0.19), (0.2, 1.0), (1.1, 6.0), (6.5, 15.0)]
# series file, samples per second, scale to cm/s^2, Gal2Int_scale
records = [
    ("rsn6_elc180_g", "100", "980.665", "100"),
    ("elc1940_ns_chopra_g", "50", "980.665", "100"),
    ("rsn8883_anaheim_360_g", "200", "980.665", "200"),
    ("whittier_acat180_cms2", "50", "1", "500"),
]


def deviations(name, sps, scale, g):
    text = open(f"{data}/series/{name}.txt", "rb").read()
    run = lambda *args: subprocess.run(args, input=text, capture_output=True, check=True).stdout.decode()
    fl = run(f"{bin_dir}/specfloat", "5", sps, scale)
    fx = run(f"{bin_dir}/specfixed", "5", sps, scale, g)

    def column(label):
        body = re.search(r"\n%s = \[(.*?)\];" % label, fl, re.S).group(1)
        return [float(v) for v in body.split()]

    sd, psv = column("Sd"), column("PSV")
    out = []
    for i, line in enumerate(fx.splitlines()):
        m = re.match(r"(\S+) s, Sd= (\S+) cm, psv= (\S+) cm/s @", line)
        out.append((float(m.group(1)), float(m.group(2)) / sd[i] - 1, float(m.group(3)) / psv[i] - 1))
    return out


print("| record (sps, Gal2Int_scale) | " + " | ".join("%g-%g s" % b for b in bands) + " |")
print("|---|" + "---|" * len(bands))
for name, sps, scale, g in records:
    rows = deviations(name, sps, scale, g)
    cells = []
    for lo, hi in bands:
        sel = [r for r in rows if lo - 1e-9 <= r[0] <= hi + 1e-9]
        cells.append("%.1f / %.1f" % (max(abs(r[1]) for r in sel) * 100, max(abs(r[2]) for r in sel) * 100))
    print("| %s (%s, %s) | " % (name, sps, g) + " | ".join(cells) + " |")
