"""objtrack.batch: tracks every video of a manifest, or every sequence of a
benchmark's folder, one Dask task per video, on every core of this machine or
on a cluster of several.

    objtrack-batch (MANIFEST.csv | --sequences DIR) --output OUT
                   [--scheduler tcp://HOST:PORT] [--workers N] [--tracker KIND]
                   [--feature NAME] [--robust-params FILE] [--resume] [--pictures]
                   [--pairs]

main(argv) runs it as the program does and returns the exit status; run()
does the same for arguments already parsed.
"""
import argparse
import dataclasses
import os
import shutil
import signal
import sys
import time

import objtrack
from objtrack.batch.jobs import FEATURES, TRACKERS, Refused, read_manifest, read_sequences
from objtrack.batch.report import unfinished_row, write_report, write_results
from objtrack.batch.task import WORK, output_complete, row_from_folder

STATUS_OK, STATUS_FAILED, STATUS_BAD_USE, STATUS_INTERRUPTED = 0, 1, 2, 130
# results.csv is rewritten at most this often while the batch runs.
RESULTS_PERIOD = 1.0


def say(line):
    print(f"objtrack-batch: {line}", file=sys.stderr, flush=True)


def parser():
    made = argparse.ArgumentParser(
        prog="objtrack-batch",
        description="Tracks every video of a manifest, or every sequence of a benchmark's "
                    "folder, one Dask task per video: on a local cluster of one worker process "
                    "per core, or on a cluster started with dask scheduler and dask worker.")
    source = made.add_mutually_exclusive_group(required=True)
    source.add_argument("manifest", nargs="?", metavar="MANIFEST.csv",
                        help="a CSV with a header: video, and optional select (x,y,w,h), "
                             "ground_truth, tracker, feature, name")
    source.add_argument("--sequences", metavar="DIR",
                        help="every DIR/NAME/ with its frames in img/ and its truth in "
                             "groundtruth_rect.txt or groundtruth.txt")
    made.add_argument("--output", required=True, metavar="OUT",
                      help="OUT/NAME/ for each video, OUT/results.csv, OUT/report.md and plots")
    made.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                      help="run on the Dask cluster of this scheduler instead of a local one")
    made.add_argument("--workers", type=int, metavar="N",
                      help="worker processes of the local cluster (default: one per core)")
    made.add_argument("--tracker", default="classic", choices=TRACKERS, metavar="KIND",
                      help="classic (the default) or robust, for the rows that name none")
    made.add_argument("--feature", default="default", choices=FEATURES, metavar="NAME",
                      help=f"{', '.join(FEATURES)}, for the rows that name none (default: "
                           "the tracker's own, as objtrack's)")
    made.add_argument("--robust-params", metavar="FILE",
                      help="the robust tracker's parameters from FILE (YAML, XML or JSON), as "
                           "objtrack --robust-params reads it, for the videos it tracks")
    made.add_argument("--resume", action="store_true",
                      help="skip the videos whose outputs in OUT are complete")
    made.add_argument("--pictures", action="store_true", help="also write OUT/NAME/result.avi")
    made.add_argument("--pairs", action="store_true",
                      help="the program's rhythm: start on frame 1 and track every second "
                           "frame, instead of every frame after frame 0")
    return made


def jobs_of(options):
    """The jobs, and lines to tell about what was passed over; raises Refused."""
    if options.sequences:
        jobs, passed_over = read_sequences(options.sequences, options.tracker, options.feature)
    else:
        try:
            jobs, passed_over = read_manifest(options.manifest, options.tracker,
                                              options.feature), []
        except OSError as error:
            raise Refused([f"cannot read the manifest '{options.manifest}': "
                           f"{error.strerror}"]) from error
    if options.robust_params is not None:
        jobs = tuned(jobs, options.robust_params)
    return jobs, passed_over


def tuned(jobs, path):
    """The jobs, those of the robust tracker tuned by the file at path; raises
    Refused for a file the program refuses, or when no job runs the robust tracker."""
    try:
        tuning = tuple(sorted(objtrack.read_robust_params(path).items()))
    except ValueError as error:
        raise Refused([str(error)]) from error
    if not any(job.tracker == "robust" for job in jobs):
        raise Refused(["--robust-params is for the robust tracker, and no video here runs it"])
    return [dataclasses.replace(job, robust=tuning) if job.tracker == "robust" else job
            for job in jobs]


class Progress:
    """Videos done of the total, frames/s and time left, on standard error."""

    def __init__(self, total):
        from tqdm import tqdm

        self.frames = 0
        self.started = time.monotonic()
        self.bar = tqdm(total=total, unit="video", file=sys.stderr, leave=True,
                        mininterval=0.2 if sys.stderr.isatty() else 2.0,
                        bar_format="objtrack-batch: {n_fmt} of {total_fmt} videos{postfix}, "
                                   "{remaining} left")
        self.bar.set_postfix_str("0 frames/s", refresh=False)

    def add(self, row):
        self.frames += row["frames"] or 0
        seconds = time.monotonic() - self.started
        self.bar.set_postfix_str(f"{self.frames / seconds if seconds > 0 else 0:.0f} frames/s",
                                 refresh=False)
        self.bar.update(1)

    def close(self):
        self.bar.close()


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def run(options):
    """Runs the batch that options (parsed by parser()) ask for; the exit status."""
    if options.scheduler and options.workers is not None:
        say("--workers sizes the local cluster; a scheduler's workers are those "
            "started with dask worker")
        return STATUS_BAD_USE
    if options.workers is not None and options.workers < 1:
        say(f"--workers must be at least 1, not {options.workers}")
        return STATUS_BAD_USE
    try:
        jobs, passed_over = jobs_of(options)
    except Refused as refusal:
        for line in refusal.lines:
            say(line)
        return STATUS_BAD_USE
    for line in passed_over:
        say(line)
    output = os.path.abspath(options.output)
    os.makedirs(output, exist_ok=True)
    rows = _resumed_rows(jobs, output, options.pictures) if options.resume else {}
    to_run = [job for job in jobs if job.name not in rows]
    started, since = time.monotonic(), time.time()
    interrupted = _run_on_cluster(options, jobs, to_run, output, rows) if to_run else False
    ordered = [rows.get(job.name) or _late_row(job, output, options.pictures, since)
               for job in jobs]
    write_report(ordered, output)
    shutil.rmtree(os.path.join(output, WORK), ignore_errors=True)
    return _ending(ordered, output, time.monotonic() - started, interrupted)


def _resumed_rows(jobs, output, pictures):
    """The rows, by name, of the jobs whose outputs an earlier run completed."""
    rows = {}
    for job in jobs:
        folder = os.path.join(output, job.name)
        if output_complete(folder, job, pictures):
            rows[job.name] = row_from_folder(job, folder)
    say(f"--resume: {len(rows)} of {len(jobs)} videos already done, skipped")
    return rows


def _late_row(job, output, pictures, since):
    """The row of a job whose result did not come back: a task that finished
    while the batch was being stopped left its outputs whole (after since, a
    time.time()); else cancelled."""
    folder = os.path.join(output, job.name)
    try:
        late = os.path.getmtime(os.path.join(folder, "summary.json")) >= since
    except OSError:
        late = False
    if late and output_complete(folder, job, pictures):
        return row_from_folder(job, folder)
    return unfinished_row(job)


def _run_on_cluster(options, all_jobs, jobs, output, rows):
    """Runs jobs, their rows into rows by name, results.csv of all_jobs kept
    up to date as they come (the rest pending), so that even a batch killed
    outright leaves its rows so far; True when interrupted."""
    from objtrack.batch.engine import Cluster, run_jobs

    previous = signal.signal(signal.SIGTERM, _interrupt)
    cluster = None
    progress = None
    try:
        cluster = Cluster(options.scheduler, options.workers)
        progress = Progress(len(jobs))

        def write_so_far():
            write_results([rows.get(job.name) or unfinished_row(job, "pending")
                           for job in all_jobs], output)
            return time.monotonic()

        written = [write_so_far()]

        def on_row(row):
            rows[row["name"]] = row
            progress.add(row)
            if time.monotonic() - written[0] >= RESULTS_PERIOD:
                written[0] = write_so_far()

        run_jobs(cluster, jobs, output, options.pairs, options.pictures, on_row)
        return False
    except KeyboardInterrupt:
        return True
    finally:
        if progress is not None:
            progress.close()
        signal.signal(signal.SIGTERM, previous)
        if cluster is not None:
            _close(cluster)


def _close(cluster):
    # A second Ctrl+C while the cluster closes leaves it to the operating system;
    # the rows are in hand and the report follows.
    try:
        cluster.close()
    except (KeyboardInterrupt, Exception) as error:
        say(f"the cluster did not close cleanly: {error or type(error).__name__}")


def _ending(rows, output, seconds, interrupted):
    done = [row for row in rows if row["status"] == "ok"]
    failed = [row for row in rows if row["status"] == "failed"]
    for row in failed:
        say(f"{row['name']}: failed: {row['error']}")
    cancelled = len(rows) - len(done) - len(failed)
    say(f"{len(rows)} videos: {len(done)} done, {len(failed)} failed, {cancelled} cancelled, "
        f"in {seconds:.1f} s: {os.path.join(output, 'results.csv')}")
    if interrupted:
        say("interrupted: --resume does the rest")
        return STATUS_INTERRUPTED
    return STATUS_FAILED if failed else STATUS_OK


def main(argv=None):
    """The program objtrack-batch: parses argv (default sys.argv[1:]) and runs."""
    options = parser().parse_args(argv)
    try:
        return run(options)
    except KeyboardInterrupt:
        say("interrupted before the batch started")
        return STATUS_INTERRUPTED
    except (OSError, RuntimeError) as error:
        say(str(error))
        return STATUS_FAILED
