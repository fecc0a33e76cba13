#!/usr/bin/env python3
"""Replay a fleet's sensor logs through the library on a Dask cluster.

    replay_logs.py --calibration CAL.xml LOG_DIR OUT_DIR [--scheduler ADDRESS] [--workers N]

LOG_DIR holds CSV parts (*.csv), each with a header naming the columns
    name, gain, F1, F2, ..., F8, NIR, Clear      (any order; other columns are not read)
one sample per line: a sample name (say device and time), the gain code the sensor used
and the ten counts by channel name. Every part is read with dask.dataframe, every
partition measured with speclight (each worker process loads the calibration once) and
written to OUT_DIR/part-NNNNN.csv with the columns of `speclight measure --format csv`
without its line column:
    name,lux,cct_K,valid,duv,x,y,weighted_cct_K,similarity,output_lux,output_cct,
    output_valid,mask_type,mask_name
A sample the library refuses is left out and counted, as the command skips it; so is a
line whose gain or counts cannot be read (empty, not a whole number, out of range), with
a warning naming its file and line, as `speclight measure` warns of it.

Without --scheduler the script starts a distributed.LocalCluster of --workers processes
on this machine and stops it at the end. With --scheduler tcp://HOST:8786 it runs on an
existing cluster: every worker needs the speclight package (scripts/install-python.sh)
and must see LOG_DIR, OUT_DIR and the calibration file at the same paths (a shared file
system), since the workers read and write the parts themselves.
"""

import argparse
import glob
import os
import sys
import tempfile

import numpy as np

COUNT_COLUMNS = ("F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "NIR", "Clear")


def _umask() -> int:
    """The process's umask, read without setting it (os.umask sets it for every thread of
    a worker while it is read)."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except OSError:
        pass
    return 0o022


def readable_rows(frame, path):
    """The rows whose gain and counts read as the command reads them, and a warning for
    each other line. The partition is one whole file (blocksize=None), its rows counted
    from 0 on the line after the header, blank lines kept so that the count holds."""
    import pandas as pd

    blank = (frame == "").all(axis=1)
    ok = ~blank
    reasons = pd.Series("", index=frame.index)
    limits = {"gain": (10, "a gain code (0..10)"),
              **{c: (4294967295, "a count (0..4294967295)") for c in COUNT_COLUMNS}}
    for column, (largest, what) in limits.items():
        text = frame[column].str.strip()
        whole = text.str.fullmatch(r"[0-9]+")
        fits = whole & (pd.to_numeric(text.where(whole, "0")) <= largest)
        bad = ok & ~fits
        reasons[bad] = [f"{column}: is empty" if t == "" else f"{column}: {t!r} is not {what}"
                        for t in text[bad]]
        ok &= fits
    warnings = [f"{path}:{index + 2}: {reason} \u2014 skipped"
                for index, reason in reasons[reasons != ""].items()]
    return frame[ok], warnings


def measure_partition(frame, calibration_path, out_dir, log_files, partition_info=None):
    """Measures one partition (one log file) and writes its part file; returns (written,
    refused, skipped lines' warnings)."""
    import pandas as pd

    import speclight

    number = 0 if partition_info is None else partition_info["number"]
    frame, skipped = readable_rows(frame, log_files[number])
    cal = speclight.load_calibration(calibration_path)  # once per worker process
    counts = frame[cal.channel_names].to_numpy(dtype=np.int64).reshape(-1, 10)
    m = cal.measure(counts, gain=frame["gain"].to_numpy(dtype=np.int64))
    rows = m.csv_rows(frame["name"].astype(str).tolist())
    text = speclight.CSV_HEADER + "\n" + "".join(row + "\n" for row in rows)
    # The part appears whole or not at all.
    final = os.path.join(out_dir, f"part-{number:05d}.csv")
    fd, temporary = tempfile.mkstemp(dir=out_dir, prefix=".part-", suffix=".tmp")
    try:
        # The mode a new file gets (mkstemp's is 0600), and on the disk before the rename,
        # so that a crash leaves the old file or the new one.
        os.fchmod(fd, 0o666 & ~_umask())
        with os.fdopen(fd, "w", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, final)
    except BaseException:
        os.unlink(temporary)
        raise
    return pd.DataFrame({"written": [len(rows)], "refused": [int(np.count_nonzero(m.code))],
                         "skipped": ["\n".join(skipped)]})


def replay(calibration_path, log_dir, out_dir, client):
    import dask.dataframe as dd
    import pandas as pd

    parts = sorted(glob.glob(os.path.join(log_dir, "*.csv")))
    if not parts:
        raise SystemExit(f"replay_logs: no CSV parts in {log_dir}")
    os.makedirs(out_dir, exist_ok=True)
    # As text: one line that is no number must not fail its whole file (the counts are
    # read line by line in measure_partition, as the command reads them).
    columns = ["name", "gain", *COUNT_COLUMNS]
    logs = dd.read_csv(parts, usecols=columns, dtype=str, blocksize=None,
                       keep_default_na=False, skip_blank_lines=False)
    meta = pd.DataFrame({"written": pd.Series(dtype="int64"),
                         "refused": pd.Series(dtype="int64"),
                         "skipped": pd.Series(dtype=object)})
    summary = logs.map_partitions(measure_partition, os.path.abspath(calibration_path),
                                  os.path.abspath(out_dir), parts, meta=meta)
    totals = client.compute(summary).result()
    skipped = [w for text in totals["skipped"] for w in text.split("\n") if w]
    for warning in skipped:
        print(f"replay_logs: warning: {warning}", file=sys.stderr)
    return int(totals["written"].sum()), int(totals["refused"].sum()), len(skipped)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calibration", required=True, help="calibration file")
    parser.add_argument("log_dir", help="folder of sensor-log CSV parts")
    parser.add_argument("out_dir", help="folder for the measured parts")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default 2)")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            written, refused, skipped = replay(args.calibration, args.log_dir, args.out_dir,
                                               client)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            written, refused, skipped = replay(args.calibration, args.log_dir, args.out_dir,
                                               client)
    print(f"replay_logs: {written} samples measured, {refused} refused, {skipped} lines "
          "skipped", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
