"""objtrack.batch (objtrack-batch) on real Dask: a local cluster, and a
scheduler with two workers on the loopback address that the tests start and
stop.

Run by CTest with PYTHONPATH at the built package, OBJTRACK_BATCH naming the
build's objtrack-batch, OBJTRACK_PROGRAM the objtrack program, OBJTRACK_MAKECLIP
the clip tool and OBJTRACK_SEQUENCES the folder of real benchmark sequences
(shared/sequences beside the repository; the tests of those are skipped
without it).
"""
import concurrent.futures
import contextlib
import csv
import io
import json
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time
import types
import unittest

import cv2

from objtrack.batch import main
from objtrack.batch.jobs import Job, Refused, read_manifest, read_sequences
from objtrack.batch.scoring import score_track
from objtrack.batch.task import TRACK_COLUMNS, Outputs, track_video

import objtrack

BATCH = os.environ["OBJTRACK_BATCH"]
CLIP_FRAMES = 40
# Each process a test starts is waited for at most this long.
PATIENCE = 120


def setUpModule():
    global workdir, clip, clip_truth, clip_box
    workdir = tempfile.TemporaryDirectory()
    clip = os.path.join(workdir.name, "clip.avi")
    clip_truth = os.path.join(workdir.name, "truth.csv")
    made = subprocess.run([os.environ["OBJTRACK_MAKECLIP"], clip, str(CLIP_FRAMES), "5",
                           clip_truth], check=True, capture_output=True, text=True)
    clip_box = made.stdout.strip()


def tearDownModule():
    workdir.cleanup()


def sequences():
    folder = os.environ.get("OBJTRACK_SEQUENCES", "")
    if not os.path.isdir(folder):
        raise unittest.SkipTest(f"no real sequences at '{folder}' (shared/sequences beside "
                                "the repository)")
    return folder


def late_numbered(folder, sequence):
    """A copy of a real sequence's pictures numbered from 0301 in folder, as the
    pattern folder/%04d.jpg: a folder that begins late, which the program
    reads with OpenCV's image-sequence reader (decoding as cv2.imread does)."""
    source = os.path.join(sequences(), sequence, "img")
    for index, name in enumerate(sorted(os.listdir(source))):
        shutil.copyfile(os.path.join(source, name), os.path.join(folder, f"{301 + index:04d}.jpg"))
    return os.path.join(folder, "%04d.jpg")


def write_manifest(folder, lines):
    path = os.path.join(folder, "manifest.csv")
    with open(path, "w") as text:
        text.write("\n".join(lines) + "\n")
    return path


def clip_manifest(folder, count, prefix="clip"):
    return write_manifest(folder, ["video,ground_truth,name"] + [
        f"{clip},{clip_truth},{prefix}{index}" for index in range(count)])


def read_results(out):
    with open(os.path.join(out, "results.csv"), newline="") as text:
        return list(csv.DictReader(text))


def track_rows(out, name):
    with open(os.path.join(out, name, "track.csv")) as text:
        return len(text.readlines()) - 1


def batch(*arguments, **popen):
    """objtrack-batch started as a user starts it."""
    return subprocess.Popen([BATCH, *arguments], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, **popen)


def finish(process):
    _, err = process.communicate(timeout=PATIENCE)
    return process.returncode, err


def wait_for(condition, what, running=None):
    """Waits for condition; fails when it takes too long, or when the process
    running, which should bring it about, ends first."""
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if running is not None and running.poll() is not None:
            raise AssertionError(f"the batch ended (status {running.returncode}) before "
                                 f"{what}: {running.stderr.read()}")
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {PATIENCE} s for {what}")
        time.sleep(0.02)


def finished_folders(out, names):
    return [name for name in names if os.path.isfile(os.path.join(out, name, "summary.json"))]


class ScoringTest(unittest.TestCase):
    """The benchmarks' one pass on a hand-made track, its figures worked out by hand."""

    truth = {0: (0, 0, 10, 10), 1: (0, 0, 10, 10), 2: (0, 0, 10, 10), 4: (10, 10, 10, 10),
             5: (0, 0, 10, 10), 6: (0, 0, 10, 10)}
    boxes = {
        0: (50, 50, 10, 10),  # frame 0: the start, not scored
        1: (0, 0, 10, 10),  # overlap 1, centre error 0
        2: (5, 0, 10, 10),  # 50 / 150 = 1/3, error 5
        3: (90, 90, 5, 5),  # no truth (absent): not scored
        4: (10, 10, 20, 20),  # 100 / 400 = 0.25, centres (19.5, 19.5) and (14.5, 14.5)
        5: (0, 0, 10, 5),  # exactly 0.5, which does not count as a success; error 2.5
        6: (30, 0, 10, 10),  # 0, error 30
    }

    def test_figures(self):
        score = score_track(self.truth, self.boxes)
        self.assertEqual(score.labelled, 6)
        self.assertEqual(score.scored, 5)
        self.assertAlmostEqual(score.success_rate(), 0.2)
        # Overlaps 1, 1/3, 1/4, 1/2, 0 above t: 4 of 5 for t = 0 .. 0.2 (5 thresholds), 3 at
        # 0.25 and 0.3, 2 at 0.35 .. 0.45, 1 at 0.5 .. 0.95 (10), none at 1.
        curve = [0.8] * 5 + [0.6] * 2 + [0.4] * 3 + [0.2] * 10 + [0.0]
        for got, wanted in zip(score.success_curve(), curve, strict=True):
            self.assertAlmostEqual(got, wanted)
        self.assertAlmostEqual(score.auc(), 8.4 / 21)
        self.assertAlmostEqual(score.precision(), 0.8)
        self.assertAlmostEqual(score.precision_curve()[0], 0.2)
        self.assertAlmostEqual(score.precision_curve()[5], 0.6)
        self.assertAlmostEqual(score.precision_curve()[7], 0.6)
        self.assertAlmostEqual(score.precision_curve()[8], 0.8)
        self.assertAlmostEqual(score.mean_overlap(), (1 + 1 / 3 + 0.25 + 0.5) / 5)
        self.assertAlmostEqual(score.mean_centre_error(), (0 + 5 + 5 * math.sqrt(2) + 2.5 + 30) / 5)

    def test_nothing_scored(self):
        score = score_track({0: (0, 0, 4, 4), 3: (0, 0, 4, 4)}, {0: (0, 0, 4, 4), 1: (0, 0, 4, 4)})
        self.assertEqual(score.scored, 0)
        self.assertIsNone(score.auc())
        self.assertIsNone(score.precision())


class TrackCsvTest(unittest.TestCase):
    """track.csv in the program's layout, a confidence last when the record has one."""

    step = dict(measured=(1, 2), predicted=(3, 4), corrected=(5, 6), window=(7, 8, 9, 10),
                box=((11.5, 12.25), (13.0, 14.125), -0.0), lost=True)

    def rows(self, **more):
        with tempfile.TemporaryDirectory() as folder:
            outputs = Outputs(folder, False, 25.0)
            outputs.step(3, types.SimpleNamespace(**self.step, **more), None)
            outputs.close()
            with open(os.path.join(folder, "track.csv")) as text:
                return text.read().splitlines()

    def test_columns(self):
        self.assertEqual(self.rows(),
                         [TRACK_COLUMNS, "3,1,2,3,4,5,6,7,8,9,10,11.5,12.25,13,14.125,-0,1"])
        self.assertEqual(self.rows(confidence=0.123456),
                         [TRACK_COLUMNS + ",confidence",
                          "3,1,2,3,4,5,6,7,8,9,10,11.5,12.25,13,14.125,-0,1,0.1235"])


class GroundTruthTest(unittest.TestCase):
    """objtrack.read_ground_truth reads as --ground-truth does."""

    cases = [
        ("box lines", "1,2,3,4\nNaN,NaN,NaN,NaN\n0,0,0,0\n5\t6\t7\t8\n",
         {0: (1, 2, 3, 4), 3: (5, 6, 7, 8)}, 2),
        ("polygons", "1,2,11,2,11,22,1,22\n4,5,4,9,8,9,8,5\n",
         {0: (1, 2, 10, 20), 1: (4, 5, 4, 4)}, 0),
        ("frame rows", "frame,x,y,width,height\n3,1,1,5,5\n7,2,2,6,6\n",
         {3: (1, 1, 5, 5), 7: (2, 2, 6, 6)}, 0),
    ]

    def test_layouts(self):
        for label, text, boxes, absent in self.cases:
            with self.subTest(label), tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
                file.write(text)
                file.flush()
                read = objtrack.read_ground_truth(file.name)
                self.assertEqual(read["boxes"], boxes)
                self.assertEqual(read["absent"], absent)

    def test_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
            file.write("1,2,3\n")
            file.flush()
            with self.assertRaisesRegex(ValueError, "line 1: 3 values"):
                objtrack.read_ground_truth(file.name)
        with self.assertRaisesRegex(OSError, "cannot read the ground truth '/nonexistent'"):
            objtrack.read_ground_truth("/nonexistent")

    def test_a_path_ending_early_is_refused(self):
        # The C string would end at the NUL and name the readable file before it.
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as file:
            file.write("1,2,3,4\n")
            file.flush()
            for reader in (objtrack.read_ground_truth, objtrack.read_robust_params):
                with self.subTest(reader.__name__), \
                        self.assertRaisesRegex(ValueError, "embedded null byte"):
                    reader(file.name + "\0.yml")


class ManifestTest(unittest.TestCase):
    """Bad rows are refused before anything runs, one line each naming the row."""

    cases = [
        ("no video column", ["name,select", "a,1 2 3 4"], ["line 1: no column video"]),
        ("a missing field", ["video,select", "v.avi"], ["line 2: 1 of the header's 2 fields"]),
        ("three numbers", ["video,select", 'v.avi,"1,2,3"'], ["line 2: select '1,2,3' is not"]),
        ("no numbers", ["video,select", "v.avi,a b c d"], ["line 2: select 'a b c d' is not"]),
        ("no width", ["video,select", 'v.avi,"1,2,0,4"'], ["line 2: select '1,2,0,4' is not"]),
        ("no start", ["video,ground_truth", "v.avi,"], ["line 2: neither select nor"]),
        ("a duplicate name", ["video,select", "a/v.avi,1 2 3 4", "b/v.avi,1 2 3 4"],
         ["line 3: the name 'v' is also line 2's"]),
        ("an unknown tracker", ["video,select,tracker", "v.avi,1 2 3 4,csrt"],
         ["line 2: tracker must be classic or robust, not 'csrt'"]),
        ("auto for classic", ["video,select,feature", "v.avi,1 2 3 4,auto"],
         ["line 2: feature auto needs the robust tracker"]),
        ("a NUL byte", ["video,ground_truth", "v.avi\0.mp4,t.txt"],
         ["line 2: video holds a NUL byte"]),
        ("two bad rows", ["video,select", "v.avi,1 2", "w.avi,1 2 3 4", "x.avi,"],
         ["line 2: select '1 2' is not", "line 4: neither select nor"]),
    ]

    def test_refusals(self):
        for label, lines, refusals in self.cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                manifest = write_manifest(folder, lines)
                out = os.path.join(folder, "out")
                err = io.StringIO()
                with contextlib.redirect_stderr(err):
                    status = main([manifest, "--output", out])
                self.assertEqual(status, 2)
                told = err.getvalue().splitlines()
                self.assertEqual(len(told), len(refusals), told)
                for line, refusal in zip(told, refusals):
                    self.assertIn(f"objtrack-batch: {manifest}: {refusal}", line)
                self.assertFalse(os.path.exists(out), "a refused manifest ran")

    def test_rows(self):
        with tempfile.TemporaryDirectory() as folder:
            manifest = write_manifest(folder, [
                "video,select,ground_truth,tracker,feature,name",
                "clips/a.avi,10 20.5 30.6 40,,,,",
                "# a comment",
                "/data/seq/img/%04d.jpg,,/data/seq/truth.txt,robust,auto,",
                "/data/b.avi,\"1,2,3,4\",,,lbp-hue,bee"])
            jobs = read_manifest(manifest, tracker="classic", feature="saturation-hue")
        self.assertEqual(jobs, [
            Job("a", os.path.join(folder, "clips/a.avi"), (10, 20, 31, 40), None, "classic",
                "saturation-hue"),
            Job("seq", "/data/seq/img/%04d.jpg", None, "/data/seq/truth.txt", "robust", "auto"),
            Job("bee", "/data/b.avi", (1, 2, 3, 4), None, "classic", "lbp-hue")])

    def test_sequences_folder(self):
        folder = sequences()
        jobs, skipped = read_sequences(folder)
        self.assertEqual(len(jobs), 6)
        self.assertEqual(skipped, [])
        self.assertTrue(all(job.ground_truth and job.select is None for job in jobs))
        with self.assertRaises(Refused):
            read_sequences(os.path.join(folder, "Girl", "img"))


class LocalClusterTest(unittest.TestCase):
    """The six real sequences on a local cluster of two workers."""

    @classmethod
    def setUpClass(cls):
        cls.folder = sequences()
        cls.temp = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.temp.name, "out")
        started = batch("--sequences", cls.folder, "--output", cls.out, "--workers", "2")
        # Meanwhile each sequence alone, in this process, as a reference.
        jobs, _ = read_sequences(cls.folder)
        alone = os.path.join(cls.temp.name, "alone")
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            cls.alone_rows = list(pool.map(lambda job: track_video(job, alone), jobs))
        cls.alone = alone
        cls.status, cls.err = finish(started)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_tracks_as_alone(self):
        self.assertEqual(self.status, 0, self.err)
        rows = read_results(self.out)
        self.assertEqual([row["name"] for row in rows],
                         ["Basketball", "Crossing", "Diving", "Girl", "ball1", "boat1"])
        for row, alone in zip(rows, self.alone_rows):
            with self.subTest(row["name"]):
                self.assertEqual(row["status"], "ok", row["error"])
                self.assertEqual(alone["status"], "ok", alone["error"])
                with open(os.path.join(self.out, row["name"], "track.csv"), "rb") as batched, \
                        open(os.path.join(self.alone, row["name"], "track.csv"), "rb") as single:
                    self.assertEqual(batched.read(), single.read())
                self.assertEqual(int(row["frames"]) - 1, track_rows(self.out, row["name"]))
                with open(os.path.join(self.out, row["name"], "score.json")) as text:
                    score = json.load(text)
                self.assertEqual(float(row["auc"]), score["auc"])
                self.assertEqual(float(row["auc"]), alone["auc"])
                self.assertEqual(len(score["success_curve"]), 21)

    def test_report_and_plots(self):
        with open(os.path.join(self.out, "report.md")) as text:
            report = text.read()
        self.assertIn("6 done, 0 failed, 0 cancelled", report)
        self.assertIn("| classic/default | 6 | 6 | 1982 |", report)
        for name in ("success.png", "precision.png"):
            picture = cv2.imread(os.path.join(self.out, name))
            self.assertEqual(picture.shape, (760, 1400, 3))
        self.assertIn("6 of 6 videos", self.err)
        self.assertIn("frames/s", self.err)

    def test_resume_with_all_done(self):
        stamps = {name: os.stat(os.path.join(self.out, name, "track.csv")).st_mtime_ns
                  for name in os.listdir(self.folder) if os.path.isdir(os.path.join(self.folder,
                                                                                     name))}
        with open(os.path.join(self.out, "results.csv")) as text:
            before = text.read()
        status, err = finish(batch("--sequences", self.folder, "--output", self.out, "--resume"))
        self.assertEqual(status, 0, err)
        self.assertIn("--resume: 6 of 6 videos already done, skipped", err)
        for name, stamp in stamps.items():
            self.assertEqual(os.stat(os.path.join(self.out, name, "track.csv")).st_mtime_ns, stamp)
        with open(os.path.join(self.out, "results.csv")) as text:
            self.assertEqual(text.read(), before)


class PairsTest(unittest.TestCase):
    """--pairs keeps the program's rhythm: the same track.csv as objtrack --output."""

    def test_as_the_program(self):
        with tempfile.TemporaryDirectory() as temp:
            video = late_numbered(temp, "Crossing")
            subprocess.run([os.environ["OBJTRACK_PROGRAM"], "--video", video, "--select",
                            "205,151,17,50", "--headless", "--output",
                            os.path.join(temp, "program")],
                           check=True, capture_output=True, timeout=PATIENCE)
            job = Job("Crossing", video, (205, 151, 17, 50))
            row = track_video(job, os.path.join(temp, "batch"), pairs=True)
            self.assertEqual(row["status"], "ok", row["error"])
            with open(os.path.join(temp, "program", "track.csv"), "rb") as program, \
                    open(os.path.join(temp, "batch", "Crossing", "track.csv"), "rb") as batched:
                self.assertEqual(batched.read(), program.read())


class RobustParamsTest(unittest.TestCase):
    """--robust-params tunes the robust rows as objtrack --robust-params tunes a run,
    is refused as the program refuses it, and --resume tracks again under another tuning."""

    def test_as_the_program(self):
        with tempfile.TemporaryDirectory() as temp:
            video = late_numbered(temp, "Crossing")
            held = os.path.join(temp, "held.yml")
            with open(held, "w") as text:
                text.write("%YAML:1.0\nminScale: 1\nmaxScale: 1\n")
            subprocess.run([os.environ["OBJTRACK_PROGRAM"], "--video", video, "--select",
                            "205,151,17,50", "--tracker", "robust", "--robust-params", held,
                            "--headless", "--output", os.path.join(temp, "program")],
                           check=True, capture_output=True, timeout=PATIENCE)
            tuning = tuple(sorted(objtrack.read_robust_params(held).items()))
            self.assertEqual(tuning, (("maxScale", 1.0), ("minScale", 1.0)))
            tracks = {}
            for name, robust in (("tuned", tuning), ("untuned", ())):
                job = Job(name, video, (205, 151, 17, 50), tracker="robust", robust=robust)
                row = track_video(job, temp, pairs=True)
                self.assertEqual(row["status"], "ok", row["error"])
                with open(os.path.join(temp, name, "track.csv"), "rb") as text:
                    tracks[name] = text.read()
            with open(os.path.join(temp, "program", "track.csv"), "rb") as program:
                self.assertEqual(tracks["tuned"], program.read())
            self.assertNotEqual(tracks["tuned"], tracks["untuned"])

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as temp:
            bad = os.path.join(temp, "bad.yml")
            good = os.path.join(temp, "good.yml")
            for path, text in ((bad, "scales: 4"), (good, "scales: 9")):
                with open(path, "w") as file:
                    file.write(f"%YAML:1.0\n{text}\n")
            robust = write_manifest(temp, ["video,select,tracker", f"{clip},1 2 3 4,robust"])
            classic = os.path.join(temp, "classic.csv")
            with open(classic, "w") as text:
                text.write(f"video,select\n{clip},1 2 3 4\n")
            cases = [
                ("a value out of range", [robust, "--robust-params", bad],
                 f"{bad}: RobustParams::scales must be odd, within 3..65"),
                ("no such file", [robust, "--robust-params", os.path.join(temp, "none.yml")],
                 f"{temp}/none.yml: cannot be read"),
                ("no robust row", [classic, "--robust-params", good],
                 "--robust-params is for the robust tracker, and no video here runs it"),
            ]
            for label, arguments, refusal in cases:
                with self.subTest(label):
                    out = os.path.join(temp, "out")
                    err = io.StringIO()
                    with contextlib.redirect_stderr(err):
                        status = main([*arguments, "--output", out])
                    self.assertEqual(status, 2)
                    self.assertEqual(err.getvalue(), f"objtrack-batch: {refusal}\n")
                    self.assertFalse(os.path.exists(out))

    def test_resume_tracks_again_under_another_tuning(self):
        with tempfile.TemporaryDirectory() as temp:
            manifest = write_manifest(temp, ["video,ground_truth,tracker,name",
                                             f"{clip},{clip_truth},robust,clip"])
            held = os.path.join(temp, "held.yml")
            with open(held, "w") as text:
                text.write("%YAML:1.0\nminScale: 1\nmaxScale: 1\n")
            out = os.path.join(temp, "out")
            runs = [[], ["--robust-params", held], ["--robust-params", held], []]
            told = []
            for tuning in runs:
                status, err = finish(batch(manifest, "--output", out, "--workers", "1",
                                           "--resume", *tuning))
                self.assertEqual(status, 0, err)
                told.append([line for line in err.splitlines() if "--resume:" in line])
            skipped = "objtrack-batch: --resume: 1 of 1 videos already done, skipped"
            tracked = "objtrack-batch: --resume: 0 of 1 videos already done, skipped"
            self.assertEqual(told, [[tracked], [tracked], [skipped], [tracked]])
            with open(os.path.join(out, "clip", "summary.json")) as text:
                self.assertNotIn("robust_params", json.load(text))


class EveryFrameTest(unittest.TestCase):
    """The one pass is the program's --every-frame started from the truth: the same
    track.csv and the same AUC (the figure both score by the benchmarks' rules)."""

    def test_as_the_program(self):
        with tempfile.TemporaryDirectory() as temp:
            video = late_numbered(temp, "Crossing")
            truth = os.path.join(sequences(), "Crossing", "groundtruth_rect.txt")
            program = os.path.join(temp, "program")
            ran = subprocess.run([os.environ["OBJTRACK_PROGRAM"], "--video", video,
                                  "--ground-truth", truth, "--every-frame", "--headless",
                                  "--output", program], capture_output=True, text=True,
                                 timeout=PATIENCE)
            if ran.returncode == 2 and "--every-frame" in ran.stderr:
                self.skipTest(f"this objtrack has no --every-frame: {ran.stderr.strip()}")
            self.assertEqual(ran.returncode, 0, ran.stderr)
            row = track_video(Job("Crossing", video, None, truth), os.path.join(temp, "batch"))
            self.assertEqual(row["status"], "ok", row["error"])
            with open(os.path.join(program, "track.csv"), "rb") as alone, \
                    open(os.path.join(temp, "batch", "Crossing", "track.csv"), "rb") as batched:
                self.assertEqual(batched.read(), alone.read())
            with open(os.path.join(program, "score.json")) as text:
                self.assertEqual(row["auc"], json.load(text)["auc"])


class FaultsTest(unittest.TestCase):
    """Videos that fail get rows of their own; the others are done; the status is 1."""

    def test_failed_rows(self):
        with tempfile.TemporaryDirectory() as temp:
            bad_truth = os.path.join(temp, "bad-truth.txt")
            with open(bad_truth, "w") as text:
                text.write("1,2,3\n")
            manifest = write_manifest(temp, [
                "video,select,ground_truth,name",
                f"{temp}/missing.avi,{clip_box.replace(',', ' ')},,missing",
                f"{clip},2000 2000 10 10,,outside",
                f"{clip},,{bad_truth},bad-truth",
                f"{clip},,{clip_truth},good",
                f"{clip},{clip_box.replace(',', ' ')},,selected"])
            out = os.path.join(temp, "out")
            status, err = finish(batch(manifest, "--output", out, "--workers", "2", "--pictures"))
            self.assertEqual(status, 1, err)
            rows = {row["name"]: row for row in read_results(out)}
            wanted = {
                "missing": f"cannot open the video '{temp}/missing.avi'",
                "outside": "the target rectangle 2000,2000,10,10 lies outside the first frame",
                "bad-truth": f"{bad_truth}: line 1: 3 values",
            }
            for name, message in wanted.items():
                with self.subTest(name):
                    self.assertEqual(rows[name]["status"], "failed")
                    self.assertIn(message, rows[name]["error"])
                    self.assertIn(f"objtrack-batch: {name}: failed: {message}", err)
                    self.assertFalse(os.path.exists(os.path.join(out, name)))
            for name in ("good", "selected"):
                self.assertEqual(rows[name]["status"], "ok", rows[name]["error"])
                self.assertEqual(track_rows(out, name), CLIP_FRAMES - 1)
                result = cv2.VideoCapture(os.path.join(out, name, "result.avi"))
                self.assertEqual(int(result.get(cv2.CAP_PROP_FRAME_COUNT)), CLIP_FRAMES - 1)
                self.assertEqual(result.get(cv2.CAP_PROP_FPS),
                                 cv2.VideoCapture(clip).get(cv2.CAP_PROP_FPS))
            self.assertNotEqual(rows["good"]["auc"], "")
            self.assertEqual(rows["selected"]["auc"], "")  # no truth, no score
            self.assertFalse(os.path.exists(os.path.join(out, "selected", "score.json")))


class InterruptTest(unittest.TestCase):
    """Ctrl+C keeps the finished rows and a consistent report; --resume does the rest."""

    def test_interrupt_then_resume(self):
        with tempfile.TemporaryDirectory() as temp:
            count = 16
            manifest = clip_manifest(temp, count)
            names = [f"clip{index}" for index in range(count)]
            out = os.path.join(temp, "out")
            # A group of its own, signalled as a terminal's Ctrl+C signals it.
            started = batch(manifest, "--output", out, "--workers", "2",
                            start_new_session=True)
            wait_for(lambda: finished_folders(out, names), "a first video done", started)
            os.killpg(started.pid, signal.SIGINT)
            status, err = finish(started)
            self.assertEqual(status, 130, err)
            rows = read_results(out)
            self.assertEqual([row["name"] for row in rows], names)
            done = [row["name"] for row in rows if row["status"] == "ok"]
            cancelled = [row["name"] for row in rows if row["status"] == "cancelled"]
            self.assertGreater(len(done), 0)
            self.assertGreater(len(cancelled), 0, "every video was done before the signal")
            self.assertEqual(len(done) + len(cancelled), count)
            self.assertEqual(sorted(finished_folders(out, names)), sorted(done))
            for name in done:
                self.assertEqual(track_rows(out, name), CLIP_FRAMES - 1)
            with open(os.path.join(out, "report.md")) as text:
                self.assertIn(f"{len(done)} done, 0 failed, {len(cancelled)} cancelled",
                              text.read())
            self.assertNotIn(".work", os.listdir(out))
            stamps = {name: os.stat(os.path.join(out, name, "summary.json")).st_mtime_ns
                      for name in done}

            status, err = finish(batch(manifest, "--output", out, "--workers", "2", "--resume"))
            self.assertEqual(status, 0, err)
            self.assertIn(f"--resume: {len(done)} of {count} videos already done, skipped", err)
            self.assertEqual([row["status"] for row in read_results(out)], ["ok"] * count)
            for name, stamp in stamps.items():
                self.assertEqual(os.stat(os.path.join(out, name, "summary.json")).st_mtime_ns,
                                 stamp, f"{name} was done again")


class KilledTest(unittest.TestCase):
    """A batch killed outright (kill -9) leaves results.csv whole, the rows so far in it."""

    def test_killed(self):
        with tempfile.TemporaryDirectory() as temp:
            count = 24
            manifest = clip_manifest(temp, count)
            out = os.path.join(temp, "out")
            # One worker: rows come one by one, and results.csv is rewritten between.
            started = batch(manifest, "--output", out, "--workers", "1", start_new_session=True)

            def some_done():
                statuses = [row["status"] for row in read_results(out)] if os.path.isfile(
                    os.path.join(out, "results.csv")) else []
                return "ok" in statuses and "pending" in statuses

            wait_for(some_done, "results.csv with a video done while the batch runs", started)
            os.killpg(started.pid, signal.SIGKILL)
            finish(started)
            rows = read_results(out)
            self.assertEqual(len(rows), count)
            done = [row["name"] for row in rows if row["status"] == "ok"]
            self.assertGreater(len(done), 0)
            self.assertEqual({row["status"] for row in rows} - {"ok"}, {"pending"})
            for name in done:
                self.assertEqual(track_rows(out, name), CLIP_FRAMES - 1)


class SchedulerTest(unittest.TestCase):
    """A dask scheduler and two dask workers on the loopback address."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.processes = []
        scheduler_file = os.path.join(cls.temp.name, "scheduler.json")
        cls.start("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                  "--scheduler-file", scheduler_file)
        wait_for(lambda: os.path.isfile(scheduler_file) and os.path.getsize(scheduler_file),
                 "the scheduler's address")
        with open(scheduler_file) as text:
            cls.address = json.load(text)["address"]
        cls.workers = [cls.start("worker", cls.address, "--nthreads", "1", "--no-nanny",
                                 "--no-dashboard", "--host", "127.0.0.1", "--local-directory",
                                 os.path.join(cls.temp.name, f"worker{index}"))
                       for index in range(2)]
        from distributed import Client

        with Client(cls.address, timeout=PATIENCE) as client:
            client.wait_for_workers(2, timeout=PATIENCE)

    @classmethod
    def start(cls, *arguments):
        log = open(os.path.join(cls.temp.name, f"dask-{len(cls.processes)}.log"), "w")
        # The commands a user types (python3-distributed's /usr/bin/dask).
        process = subprocess.Popen(["dask", *arguments], stdout=log, stderr=log,
                                   start_new_session=True)
        log.close()
        cls.processes.append(process)
        return process

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in cls.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        cls.temp.cleanup()

    def test_completes(self):
        out = os.path.join(self.temp.name, "small")
        manifest = clip_manifest(self.temp.name, 3)
        status, err = finish(batch(manifest, "--output", out, "--scheduler", self.address))
        self.assertEqual(status, 0, err)
        self.assertEqual([row["status"] for row in read_results(out)], ["ok"] * 3)

    def test_worker_lost(self):
        """Runs last (by name): it kills a worker."""
        count = 16
        folder = os.path.join(self.temp.name, "lost")
        os.makedirs(folder)
        manifest = clip_manifest(folder, count, prefix="lost")
        names = [f"lost{index}" for index in range(count)]
        out = os.path.join(folder, "out")
        started = batch(manifest, "--output", out, "--scheduler", self.address)
        wait_for(lambda: finished_folders(out, names), "a first video done", started)
        os.killpg(self.workers[0].pid, signal.SIGKILL)
        status, err = finish(started)
        self.assertEqual(status, 0, err)
        rows = read_results(out)
        self.assertEqual([row["name"] for row in rows], names)
        self.assertEqual([row["status"] for row in rows], ["ok"] * count)
        self.assertEqual(sorted(finished_folders(out, names)), sorted(names))
        for name in names:
            self.assertEqual(track_rows(out, name), CLIP_FRAMES - 1)
        self.assertEqual(sorted(os.listdir(out)), sorted(
            names + ["results.csv", "report.md", "success.png", "precision.png"]))


if __name__ == "__main__":
    unittest.main()
