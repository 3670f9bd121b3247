"""The batch on Dask: one task per video, on a LocalCluster of this machine or
on a cluster started with `dask scheduler` and `dask worker`.

Each task returns its row and never raises for a video that fails, so that an
error of the task itself means its worker was lost: Dask then runs it again on
another worker (up to the scheduler's allowed failures), and the row is taken
once, by the video's name, whatever ran twice.
"""
import ctypes
import ctypes.util
import logging
import os
import signal
import time
from urllib.parse import urlsplit

from objtrack.batch.task import failed_row, track_video

WORKERS_WAIT_SECONDS = 60
# glibc's mallopt parameters, and what a worker keeps of the memory it frees.
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
KEPT_FREE = 128 << 20
MAPPED_FROM = 32 << 20


def cores():
    return len(os.sched_getaffinity(0))


class Cluster:
    """A Dask client on the local cluster it starts, or on the scheduler named."""

    def __init__(self, scheduler=None, workers=None):
        from distributed import Client, LocalCluster

        self.local = None
        if scheduler:
            self.client = Client(scheduler, timeout=WORKERS_WAIT_SECONDS)
            try:
                self.client.wait_for_workers(1, timeout=WORKERS_WAIT_SECONDS)
            except TimeoutError as error:
                self.client.close()
                raise RuntimeError(f"no worker joined the scheduler {scheduler} within "
                                   f"{WORKERS_WAIT_SECONDS} s (start them with dask worker "
                                   f"{scheduler})") from error
        else:
            # Ctrl+C reaches every process of the terminal's group: the workers
            # started here ignore it, and the batch stops them itself.
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                self.local = LocalCluster(n_workers=workers or cores(), threads_per_worker=1,
                                          processes=True, dashboard_address=None,
                                          worker_dashboard_address=None,
                                          silence_logs=logging.ERROR)
            finally:
                signal.signal(signal.SIGINT, previous)
            self.client = Client(self.local)

    def threads_by_host(self):
        """OpenCV's threads for a task on each host: the host's cores shared
        among the tasks its workers run at once (a host's own count is known on
        it; the scheduler tells how many tasks each host runs)."""
        slots = {}
        for worker in self.client.scheduler_info()["workers"].values():
            slots[worker["host"]] = slots.get(worker["host"], 0) + worker["nthreads"]
        return slots

    def close(self):
        try:
            self.client.close(timeout=10)
        finally:
            if self.local is not None:
                self.local.close(timeout=10)


def keep_freed_memory():
    """Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_=65536, under
    which glibc maps and unmaps every frame-sized buffer (a page fault for each
    of its pages, each frame: a task ran 1.3 times as long). The worker's
    process keeps what it frees instead, up to KEPT_FREE."""
    name = ctypes.util.find_library("c")
    try:
        libc = ctypes.CDLL(name)
        libc.mallopt(M_MMAP_THRESHOLD, MAPPED_FROM)
        libc.mallopt(M_TRIM_THRESHOLD, KEPT_FREE)
    except (OSError, AttributeError):  # not glibc: its own allocator's ways hold
        pass


def run_task(job, output, pairs, pictures, slots_by_host, threads=None):
    """The task: OpenCV limited to threads, by default this worker's share of
    its host's cores."""
    from distributed import get_worker

    keep_freed_memory()
    if threads is None:
        host = urlsplit(get_worker().address).hostname
        slots = slots_by_host.get(host) or get_worker().nthreads
        threads = max(1, cores() // slots)
    return track_video(job, output, pairs, pictures, threads=threads)


def run_jobs(cluster, jobs, output, pairs, pictures, on_row, threads=None):
    """Runs every job on the cluster, calling on_row(row) as each finishes, in
    the order they finish; threads sets OpenCV's threads of every task (by
    default each worker's share of its host). Ctrl+C (KeyboardInterrupt)
    cancels what has not finished and is raised again."""
    from distributed import KilledWorker, as_completed

    client = cluster.client
    slots = cluster.threads_by_host()
    token = f"{os.getpid()}-{time.time_ns()}"
    futures = {client.submit(run_task, job, output, pairs, pictures, slots, threads,
                             pure=False, key=f"objtrack-{job.name}-{token}"): job
               for job in jobs}
    try:
        for future in as_completed(futures):
            job = futures[future]
            try:
                row = future.result()
            except KilledWorker:
                row = failed_row(job, "its workers were lost each time it ran (the scheduler's "
                                      "allowed failures)")
            except Exception as error:  # such as a worker that cannot import objtrack
                row = failed_row(job, f"the task failed on its worker: {error}")
            on_row(row)
    except KeyboardInterrupt:
        client.cancel(list(futures), force=True)
        raise
