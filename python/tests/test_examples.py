"""The notebook-style walkthrough runs from start to end (plotting only where matplotlib
is installed) and its fitted calibration measures lights it was not trained on."""

import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR


def test_walkthrough_runs_and_its_calibration_measures(tmp_path):
    script = os.path.join(SOURCE_DIR, "examples", "python", "calibration_walkthrough.py")
    result = subprocess.run([sys.executable, script, str(tmp_path)], capture_output=True,
                            text=True, timeout=120, env={**os.environ, "MPLBACKEND": "Agg"})
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "AS7341_walkthrough.xml").exists()
    errors = [abs(float(e)) for e in re.findall(r"lux\s+([+-][\d.]+) %", result.stdout)]
    assert len(errors) == 8 and max(errors) < 5, result.stdout
