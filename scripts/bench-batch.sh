#!/usr/bin/env bash
# How objtrack-batch scales over worker processes: the same videos (VIDEOS
# clips of FRAMES frames of the built-in scene, 640 x 480) tracked on a local
# cluster of one worker, then of 2 and of 4, every worker with one OpenCV
# thread (as on a machine whose cores all run workers). Prints for each N
#   batch N workers: R of N x one worker
# R is the batch's throughput (frames per second, from the first task
# submitted to the last row, the faster of two runs) over N times one
# worker's; the cluster's start is not timed. Settings from the environment:
# VIDEOS (default 16), FRAMES (default 150), BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
scripts/build.sh objtrack_python objtrack-makeclip >/dev/null
work="$(mktemp -d /tmp/objtrack-bench-batch.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/objtrack-makeclip" "$work/clip.avi" "${FRAMES:-150}" 5 "$work/truth.csv" >/dev/null
echo "bench-batch.sh: ${VIDEOS:-16} clips of ${FRAMES:-150} frames, $(nproc) cores"
# A file of its own: the workers' processes import the main module again.
cat >"$work/bench.py" <<'EOF'
import os
import sys
import time

from objtrack.batch.engine import Cluster, run_jobs
from objtrack.batch.jobs import Job


def jobs_of(work, videos):
    return [Job(f"clip{index}", f"{work}/clip.avi", None, f"{work}/truth.csv")
            for index in range(videos)]


def throughput(work, jobs, workers):
    """Frames per second of the batch on a local cluster of that many workers:
    the faster of two runs, as other work on the machine only slows one down."""
    cluster = Cluster(workers=workers)
    best = 0
    try:
        # Every worker imports the module before the clock starts.
        cluster.client.run(lambda: __import__("objtrack.batch.task"))
        for run in range(2):
            rows = []
            started = time.perf_counter()
            run_jobs(cluster, jobs, f"{work}/out{workers}-{run}", False, False, rows.append,
                     threads=1)
            seconds = time.perf_counter() - started
            failed = [row["error"] for row in rows if row["status"] != "ok"]
            if failed:
                sys.exit(f"bench-batch.sh: {failed[0]}")
            best = max(best, sum(row["frames"] for row in rows) / seconds)
    finally:
        cluster.close()
    return best


def bench(work, videos):
    jobs = jobs_of(work, videos)
    one = throughput(work, jobs, 1)
    print(f"batch 1 worker: {one:.0f} frames/s", flush=True)
    for workers in (2, 4):
        if workers > len(os.sched_getaffinity(0)):
            print(f"batch {workers} workers: skipped, {len(os.sched_getaffinity(0))} cores")
            continue
        print(f"batch {workers} workers: {throughput(work, jobs, workers) / (workers * one):.2f} "
              f"of {workers} x one worker", flush=True)


if __name__ == "__main__":
    bench(sys.argv[1], int(sys.argv[2]))
EOF
PYTHONPATH="$build/python" /usr/bin/python3 "$work/bench.py" "$work" "${VIDEOS:-16}"
