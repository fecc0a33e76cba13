"""Shared fixtures: the command line and the shared library of the same build (ctest sets
SPECLIGHT_CLI, SPECLIGHT_LIBRARY and SPECLIGHT_SOURCE_DIR), the bundled files."""

import csv
import os
import subprocess

import numpy as np
import pytest

import speclight

SOURCE_DIR = os.environ.get(
    "SPECLIGHT_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))


def _required_path(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.fail(f"{variable} must name a file of the build (ctest sets it)")
    return path


@pytest.fixture(scope="session")
def cli():
    return _required_path("SPECLIGHT_CLI")


@pytest.fixture(scope="session")
def library_path():
    return _required_path("SPECLIGHT_LIBRARY")


@pytest.fixture(scope="session")
def example_path():
    return os.path.join(SOURCE_DIR, "data", "calibration", "AS7341_example.xml")


@pytest.fixture(scope="session")
def calibration(example_path):
    return speclight.Calibration(example_path)


def run_cli(cli, *args, check=True, cwd=None):
    result = subprocess.run([cli, *args], capture_output=True, text=True, cwd=cwd)
    if check and result.returncode not in (0, 3):
        raise AssertionError(f"speclight {' '.join(args)} failed ({result.returncode}):\n"
                             f"{result.stderr}")
    return result


def read_cli_csv(text):
    """Rows of `speclight measure --format csv` as dicts of their texts."""
    return list(csv.DictReader(text.splitlines()))


def write_samples(path, names, counts, gains, channel_names):
    """A samples file with a header naming the channels in the calibration's positions."""
    with open(path, "w", newline="") as f:
        f.write("name,gain," + ",".join(channel_names) + "\n")
        for name, row, gain in zip(names, counts, gains):
            f.write(f"{name},{int(gain)}," + ",".join(str(int(c)) for c in row) + "\n")


def random_counts(rng, n):
    """Count vectors over the sensor's whole range: dark, dim, typical and saturated
    samples, each channel scaled on its own, with some all-zero rows (no light at all)."""
    scale = 10.0 ** rng.uniform(0, 4.8, size=(n, 1))
    counts = np.floor(rng.uniform(0, 1, size=(n, 10)) * scale).astype(np.uint32)
    counts[rng.uniform(size=n) < 0.01] = 0
    return counts
