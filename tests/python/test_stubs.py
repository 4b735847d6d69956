"""The type stubs against the module as built (every name, signature and member alike), and
code that uses the module checked against them."""

import subprocess
import sys

import pytest

pytest.importorskip("mypy")


def mypy(tmp_path, tool, *args):
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\ncache_dir = " + str(tmp_path / "cache") + "\n")
    option = "--mypy-config-file" if tool == "mypy.stubtest" else "--config-file"
    return subprocess.run([sys.executable, "-m", tool, *args, option, str(config)],
                          capture_output=True, text=True, cwd=tmp_path)


def test_the_stubs_match_the_module(tmp_path):
    run = mypy(tmp_path, "mypy.stubtest", "vornic", "--concise")
    assert run.returncode == 0, run.stdout + run.stderr


def test_code_that_uses_the_module(tmp_path):
    use = tmp_path / "use.py"
    use.write_text("""
import io, vornic
packed: bytes = vornic.compress(bytearray(b"x"), vornic.FORMAT_8V)
fmt, length = vornic.read_header(memoryview(packed))
text: io.TextIOWrapper = vornic.open("f.6v", "rt", encoding="utf-8")
binary: vornic.VornicFile = vornic.open("f.6v", "wb", length=3)
d = vornic.Decompressor()
out: bytes = d.decompress(packed, max_length=10) + d.unused_data
result: vornic.Result | None = vornic.Error("x").result
""")
    run = mypy(tmp_path, "mypy", "--strict", str(use))
    assert run.returncode == 0, run.stdout + run.stderr
