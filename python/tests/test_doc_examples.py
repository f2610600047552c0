"""Every Python example of the README and of docs/ runs as a script, as a
reader would save and run it, from the top of the source tree (its files
under examples/); where the document shows the output in the block that
follows, the script prints exactly that."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ.get("VELA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
DOCUMENTS = [SOURCE / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]

FENCE = re.compile(r"^```([A-Za-z0-9_+-]*)\s*$")


def blocks(path):
    """(language, first line number, text) of each fenced block."""
    out, lang, start, body = [], None, 0, []
    for n, line in enumerate(path.read_text().splitlines(), 1):
        m = FENCE.match(line)
        if lang is None and m:
            lang, start, body = m.group(1), n, []
        elif lang is not None and line.strip() == "```":
            out.append((lang, start, n, "\n".join(body) + "\n"))
            lang = None
        elif lang is not None:
            body.append(line)
    return out


def examples():
    cases = []
    for doc in DOCUMENTS:
        if not doc.exists():
            continue
        bs = blocks(doc)
        lines = doc.read_text().splitlines()
        for i, (lang, start, end, text) in enumerate(bs):
            if lang != "python":
                continue
            expected = None
            if i + 1 < len(bs) and bs[i + 1][0] == "":
                between = lines[end:bs[i + 1][1] - 1]
                if all(not s.strip() for s in between):
                    expected = bs[i + 1][3]
            cases.append(pytest.param(text, expected, id=f"{doc.name}:{start}"))
    return cases


def test_the_documents_have_python_examples():
    assert len(examples()) >= 5


@pytest.mark.parametrize("code,expected", examples())
def test_example_runs_as_a_script(code, expected, tmp_path):
    if re.search(r"^\s*(from|import) (distributed|dask|velaspectra\.dask)", code, re.M):
        pytest.importorskip("distributed", reason="python3-distributed is not installed")
        pytest.importorskip("pandas", reason="python3-pandas is not installed")
        if os.environ.get("VELA_SANITIZED"):
            pytest.skip("worker processes under the sanitizer runtime")
    script = tmp_path / "example.py"
    script.write_text(code)
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    r = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, f"{code}\n--- stderr:\n{r.stderr}"
    if expected is not None:
        got = [l.rstrip() for l in r.stdout.splitlines()]
        want = [l.rstrip() for l in expected.splitlines()]
        assert got == want, f"{code}\n--- printed:\n{r.stdout}--- the document shows:\n{expected}"


# The README's shell examples, run as written from the top of a source tree
# whose build is the one under test: the plain command blocks must succeed,
# and each "$ command" of a transcript must print the lines shown under it.
BUILD = pathlib.Path(os.environ.get("VELA_BUILD_DIR", SOURCE / "build" / "release"))


def _readme_tree(tmp_path):
    for name in ("examples", "include", "man"):
        (tmp_path / name).symlink_to(SOURCE / name)
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "release").symlink_to(BUILD)
    for lang, _, _, text in blocks(SOURCE / "README.md"):
        m = re.match(r"/\* (\S+\.c):", text)
        if lang == "c" and m:
            (tmp_path / m.group(1)).write_text(text)
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["PATH"] = f"{BUILD}:{env.get('PATH', '')}"
    env["HOME"] = str(tmp_path)
    return env


def _shell_blocks():
    if not (SOURCE / "README.md").exists():
        return []
    cases = []
    for lang, start, _, text in blocks(SOURCE / "README.md"):
        uses_build = re.search(r"\b(vela|specplot|cc|\./psv1)\b", text)
        if lang == "sh" and "vela " in text and "./setup" not in text and "pip" not in text \
                and "cmake --install" not in text:
            cases.append(pytest.param("commands", text, id=f"README.md:{start}"))
        elif lang == "" and text.startswith("$ ") and uses_build:
            cases.append(pytest.param("transcript", text, id=f"README.md:{start}"))
    return cases


@pytest.mark.parametrize("kind,text", _shell_blocks())
def test_readme_shell_example(kind, text, tmp_path):
    if not (BUILD / "vela").exists():
        pytest.skip(f"no vela in {BUILD}")
    env = _readme_tree(tmp_path)
    if kind == "commands":
        if "specplot" in text and not shutil.which("gnuplot"):
            pytest.skip("no gnuplot (Debian: gnuplot-nox)")
        r = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=tmp_path, env=env,
                           capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, f"{text}\n--- stderr:\n{r.stderr}"
        return
    if " cc " in f" {text}" and os.environ.get("VELA_SANITIZED"):
        pytest.skip("the sanitized library needs the sanitizer runtime to link")
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    for command, shown in steps:
        r = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=tmp_path, env=env,
                           capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, f"{command}\n--- stderr:\n{r.stderr}"
        assert r.stdout.splitlines() == shown, f"{command}\n--- printed:\n{r.stdout}"
