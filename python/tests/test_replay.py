"""examples/python/replay_logs.py on a small generated fleet log, on a LocalCluster of two
worker processes that the script starts and stops: its parts hold, after sorting, the
bytes `speclight measure --format csv` prints for the same samples; a line it cannot read
is skipped with its file and line named, the rest of its file measured."""

import os
import subprocess
import sys

import numpy as np

from conftest import SOURCE_DIR, random_counts, run_cli, write_samples

import speclight


def test_replay_on_a_local_cluster_equals_the_command(cli, calibration, example_path, tmp_path):
    rng = np.random.default_rng(1717)
    logs = tmp_path / "logs"
    logs.mkdir()
    everything = ([], [], [])
    # Log columns in another order than the calibration's, as a fleet's logger may write.
    columns = list(reversed(calibration.channel_names))
    for device in range(3):
        n = 400
        names = [f"dev{device}-t{t:05d}" for t in range(n)]
        counts = random_counts(rng, n)
        gains = rng.integers(0, 11, size=n)
        with open(logs / f"device-{device}.csv", "w") as f:
            f.write("time,name,gain," + ",".join(columns) + "\n")
            for t, (name, row, gain) in enumerate(zip(names, counts, gains)):
                by_name = dict(zip(calibration.channel_names, row))
                f.write(f"{t},{name},{gain}," + ",".join(str(by_name[c]) for c in columns) +
                        "\n")
                if device == 1 and t == 10:
                    # Lines 13..15: a count the logger lost, a blank line, a bad gain code.
                    f.write(f"{t},lost,{gain}," + ",".join("" if c == "F2" else "5"
                                                          for c in columns) + "\n\n")
                    f.write(f"{t},odd,x," + ",".join(["5"] * 10) + "\n")
        for store, values in zip(everything, (names, counts, gains)):
            store.extend(values)
    samples = tmp_path / "all.csv"
    write_samples(samples, *everything, calibration.channel_names)

    out = tmp_path / "out"
    script = os.path.join(SOURCE_DIR, "examples", "python", "replay_logs.py")
    result = subprocess.run([sys.executable, script, "--calibration", example_path,
                             str(logs), str(out), "--workers", "2"],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr

    expected = run_cli(cli, "measure", "--calibration", example_path, "--format", "csv",
                       str(samples)).stdout.splitlines()
    assert expected[0] == "line," + speclight.CSV_HEADER
    expected_rows = sorted(line.split(",", 1)[1] for line in expected[1:])

    parts = sorted(out.glob("part-*.csv"))
    assert len(parts) == 3
    replayed = []
    for part in parts:
        lines = part.read_text().splitlines()
        assert lines[0] == speclight.CSV_HEADER
        replayed.extend(lines[1:])
    assert sorted(replayed) == expected_rows
    assert f"{len(expected_rows)} samples measured" in result.stderr
    log = logs / "device-1.csv"
    assert f"replay_logs: warning: {log}:13: F2: is empty \u2014 skipped\n" in result.stderr
    assert f"replay_logs: warning: {log}:15: gain: 'x' is not a gain code (0..10) \u2014 " \
        "skipped\n" in result.stderr
    assert "2 lines skipped" in result.stderr
