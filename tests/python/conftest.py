"""What the Python module's tests share: the sample files, the programs, small made inputs.

CTest passes the paths in the environment (tests/python/CMakeLists.txt); a test that needs one
that is absent is skipped.
"""

import os
import pathlib
import random

import hypothesis
import pytest

# The machine is shared: no deadline per example. Examples are derived, not random, so that a
# failure reproduces on the next run.
hypothesis.settings.register_profile("vornic", deadline=None, derandomize=True,
                                     max_examples=60)
hypothesis.settings.load_profile("vornic")


def _path_from(variable):
    value = os.environ.get(variable)
    return pathlib.Path(value) if value else None


SAMPLE = (_path_from("VORNIC_SAMPLES_DIR") or
          pathlib.Path(__file__).resolve().parents[2] / "samples") / "harbour-notes.txt"


@pytest.fixture(scope="session")
def sample():
    """The repository's sample text (4966 bytes)."""
    return SAMPLE.read_bytes()


def corpus_files():
    folder = _path_from("VORNIC_CORPUS_DIR")
    if folder is None or not folder.is_dir():
        return []
    return sorted(p for p in folder.iterdir() if p.is_file() and p.name != "SHA256SUMS")


@pytest.fixture(scope="session")
def program():
    """program(6) is the path of vornic6, program(8) of vornic8."""
    def find(fmt):
        path = _path_from(f"VORNIC{fmt}")
        if path is None or not path.exists():
            pytest.skip(f"vornic{fmt} is not built")
        return path
    return find


def made_inputs():
    """Small inputs that reach the coders' corners: empty, one byte, runs, every byte value,
    incompressible bytes, text."""
    rng = random.Random(16)
    words = [b"harbour", b"tide", b"rope", b"gull", b"net", b"keel"]
    return {
        "empty": b"",
        "one": b"x",
        "run": b"a" * 5000,
        "all-bytes": bytes(range(256)) * 4,
        "random": bytes(rng.getrandbits(8) for _ in range(3000)),
        "words": b" ".join(rng.choice(words) for _ in range(2000)),
    }
