"""One video tracked through the library, as one Dask task: its outputs are
written into a folder of their own under OUT/.work and moved to OUT/NAME when
complete, so that OUT/NAME is either whole or not there, however the task ends
or however often it is run."""
import json
import os
import re
import shutil
import time
import uuid

import cv2

import objtrack
from objtrack.batch.scoring import score_track

# track.csv's columns, those of the objtrack program's --output; a field of
# these that the library's step record has comes after them, in the program's
# format, as the program writes it.
TRACK_COLUMNS = ("frame,measured_x,measured_y,predicted_x,predicted_y,corrected_x,corrected_y,"
                 "window_x,window_y,window_width,window_height,box_center_x,box_center_y,"
                 "box_width,box_height,box_angle,lost")
LATER_COLUMNS = {"confidence": "%.4f"}
PICTURE_SUFFIXES = (".bmp", ".jp2", ".jpeg", ".jpg", ".pbm", ".pgm", ".png", ".ppm", ".tif",
                    ".tiff", ".webp")
WORK = ".work"
# The rate of a source that has none: FFmpeg's for pictures, as the program plays them.
DEFAULT_RATE = 25.0


class VideoFailed(Exception):
    """A video that cannot be tracked; the message is its row's error."""


def output_complete(folder, job, pictures):
    """True when folder holds the complete outputs of job, as a task leaves them."""
    try:
        with open(os.path.join(folder, "summary.json"), encoding="utf-8") as text:
            summary = json.load(text)
    except (OSError, ValueError):
        return False
    wanted = ["track.csv"] + (["score.json"] if job.ground_truth else [])
    wanted += ["result.avi"] if pictures else []
    return (summary.get("source") == job.video and summary.get("tracker") == job.tracker
            and summary.get("feature") == job.feature
            and summary.get("robust_params", {}) == dict(job.robust)
            and summary.get("exit_status") == 0
            and all(os.path.isfile(os.path.join(folder, name)) for name in wanted))


def picture_files(folder):
    """The pictures of a folder in their numbers' order (a2 before a10); links
    are left out, as a benchmark's folder may hold links to frames elsewhere."""
    names = [entry.name for entry in os.scandir(folder)
             if entry.is_file(follow_symlinks=False)
             and os.path.splitext(entry.name)[1].lower() in PICTURE_SUFFIXES]
    return [os.path.join(folder, name) for name in sorted(names, key=_number_order)]


def _number_order(name):
    return [(0, int(part), "") if part.isdigit() else (1, 0, part)
            for part in re.split(r"(\d+)", name)]


def pattern_files(pattern):
    """The pictures an image pattern (img/%04d.jpg) names, as OpenCV's
    image-sequence reader and the program take them: from the lowest number
    there is, on while the next number's file is there."""
    folder, name = os.path.split(pattern)
    parts = re.fullmatch(r"([^%]*)%(0?\d*)d([^%]*)", name)
    if parts is None:
        raise VideoFailed(f"'{pattern}' is no image pattern (one %d or %0Nd in the file name)")
    numbered = re.compile(re.escape(parts[1]) + r"(\d+)" + re.escape(parts[3]))
    try:
        names = os.listdir(folder or ".")
    except OSError as error:
        raise VideoFailed(f"cannot open the video '{pattern}': {error.strerror}") from error
    numbers = [int(found[1]) for found in map(numbered.fullmatch, names)
               if found and name % int(found[1]) == found[0]]
    files = []
    number = min(numbers, default=None)
    while number is not None and os.path.isfile(pattern % number):
        files.append(pattern % number)
        number += 1
    return files


def frames_of(video):
    """(frames, rate): an iterator of BGR frames and the source's frame rate
    (None when it has none). Pictures, named by a folder or a pattern, are
    decoded as cv2.imread decodes them (libjpeg for JPEG), as the program
    reads image sequences and the benchmarks' toolkits do."""
    if os.path.isdir(video) or "%" in os.path.basename(video):
        files = picture_files(video) if os.path.isdir(video) else pattern_files(video)
        if not files:
            raise VideoFailed(f"no pictures in '{video}'")
        return _pictures(files), None
    if not os.path.isfile(video):
        raise VideoFailed(f"cannot open the video '{video}': no such file")
    capture = cv2.VideoCapture(video)
    if not capture.isOpened():
        raise VideoFailed(f"cannot open the video '{video}'")
    rate = capture.get(cv2.CAP_PROP_FPS)
    return _captured(capture), rate if rate > 0 else None


def _pictures(files):
    for path in files:
        frame = cv2.imread(path, cv2.IMREAD_COLOR)
        if frame is None:
            raise VideoFailed(f"cannot read the picture '{path}'")
        yield frame


def _captured(capture):
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield frame


def start_box(job, truth, frame, start_index):
    """The box the tracker starts from: the row's select, else the truth's box
    of the start frame; clipped to the frame as the program clips --select."""
    box = job.select
    if box is None:
        true_box = truth.get(start_index) if truth else None
        if true_box is None:
            raise VideoFailed(f"the ground truth has no box for frame {start_index}, "
                              "where tracking starts, and the row has no select")
        x, y, width, height = (round(value) for value in true_box)
        box = (x, y, max(1, width), max(1, height))
    height, width = frame.shape[:2]
    left, top = max(box[0], 0), max(box[1], 0)
    right, bottom = min(box[0] + box[2], width), min(box[1] + box[3], height)
    if right <= left or bottom <= top:
        raise VideoFailed(f"the target rectangle {','.join(map(str, box))} lies outside the "
                          f"first frame ({width} x {height})")
    return left, top, right - left, bottom - top


def track_row(frame_index, step, later):
    """A line of track.csv as the program writes it (%d, and %.9g for the box)."""
    (cx, cy), (width, height), angle = step.box
    values = [frame_index, *step.measured, *step.predicted, *step.corrected, *step.window]
    text = ",".join(str(int(value)) for value in values)
    text += "," + ",".join("%.9g" % value for value in (cx, cy, width, height, angle))
    text += ",1" if step.lost else ",0"
    for name in later:
        text += "," + LATER_COLUMNS[name] % getattr(step, name)
    return text + "\n"


def draw_result(frame, step):
    """The program's result picture of a step: the centres and the window, or
    'Target Lost'."""
    picture = frame.copy()
    if step.lost:
        rows, cols = picture.shape[:2]
        cv2.putText(picture, "Target Lost", (rows // 2, cols // 4), cv2.FONT_HERSHEY_PLAIN, 2.0,
                    (0, 0, 255), 2, cv2.LINE_8)
        return picture
    for point, colour in ((step.measured, (255, 0, 0)), (step.predicted, (0, 255, 0)),
                          (step.corrected, (0, 0, 255))):
        cv2.circle(picture, tuple(point), 2, colour, 2, cv2.LINE_AA)
    x, y, width, height = step.window
    cv2.rectangle(picture, (x, y), (x + width - 1, y + height - 1), (0, 0, 255), 3, cv2.LINE_AA)
    return picture


class Outputs:
    """track.csv, and result.avi with pictures, of a task's folder."""

    def __init__(self, folder, pictures, rate):
        self.folder = folder
        self.csv = open(os.path.join(folder, "track.csv"), "w", encoding="ascii", newline="")
        self.later = None
        self.pictures = pictures
        self.rate = rate
        self.video = None

    def step(self, frame_index, step, frame):
        if self.later is None:
            self.later = [name for name in LATER_COLUMNS if hasattr(step, name)]
            self.csv.write(",".join([TRACK_COLUMNS, *self.later]) + "\n")
        self.csv.write(track_row(frame_index, step, self.later))
        if self.pictures:
            self._picture(draw_result(frame, step))

    def _picture(self, picture):
        if self.video is None:
            height, width = picture.shape[:2]
            self.video = cv2.VideoWriter(os.path.join(self.folder, "result.avi"),
                                         cv2.VideoWriter_fourcc(*"MJPG"), self.rate,
                                         (width, height))
            if not self.video.isOpened():
                raise VideoFailed(f"cannot write '{self.folder}/result.avi'")
        self.video.write(picture)

    def close(self):
        if self.later is None:
            self.csv.write(TRACK_COLUMNS + "\n")
        self.csv.close()
        if self.video is not None:
            self.video.release()


def printed(value, digits):
    """value as the program's JSON writes it: rounded as printf's format prints it."""
    return float(f"{value:.{digits}f}") if digits is not None else float(f"{value:.6g}")


def json_text(document):
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def figure(value):
    return None if value is None else printed(value, None)


def score_document(score):
    """score.json: the program's keys, by the benchmarks' rules, and the curves
    for the plots."""
    return {
        "labelled_frames": score.labelled,
        "scored_frames": score.scored,
        "success_rate": figure(score.success_rate()),
        "mean_iou": figure(score.mean_overlap()),
        "mean_centre_error_px": figure(score.mean_centre_error()),
        "share_within_20px": figure(score.precision()),
        "auc": figure(score.auc()),
        "success_curve": [figure(v) for v in score.success_curve()] if score.scored else None,
        "precision_curve": [figure(v) for v in score.precision_curve()] if score.scored else None,
    }


def read_truth(path):
    if path is None:
        return None
    try:
        return objtrack.read_ground_truth(path)["boxes"]
    except (OSError, ValueError) as error:
        raise VideoFailed(str(error)) from error


class Run:
    """What tracking one video found."""

    def __init__(self):
        self.frames_read = 0
        self.tracked = 0
        self.lost = 0
        self.boxes = {}  # frame: the reported box (update's)

    def add(self, frame_index, found, box):
        self.boxes[frame_index] = tuple(box)
        self.tracked += 1 if found else 0
        self.lost += 0 if found else 1


def follow(job, frames, truth, outputs, pairs):
    """Tracks the frames: every one after frame 0, which the tracker starts on
    (the benchmarks' one pass); with pairs, the program's rhythm: started on
    frame 1 and updated there, then on every second frame."""
    run = Run()
    chosen = {} if job.feature == "default" else {"feature": job.feature}
    if job.robust:
        chosen["robust"] = dict(job.robust)
    tracker = objtrack.Tracker(tracker=job.tracker, **chosen)
    start = 1 if pairs else 0
    for index, frame in enumerate(frames):
        run.frames_read += 1
        if index < start:
            continue
        if index == start:
            tracker.init(frame, start_box(job, truth, frame, start))
            if not pairs:
                continue
        elif pairs and index % 2 == 0:
            continue
        found, box = tracker.update(frame)
        outputs.step(index, tracker.last_step(), frame)
        run.add(index, found, box)
    if run.frames_read <= start:
        raise VideoFailed(f"'{job.video}' holds {run.frames_read} frames, too few to track")
    return run


def _place(work, final):
    """Moves the finished folder to final, in place of any earlier one."""
    if os.path.isdir(final):
        old = f"{work}.old"
        os.rename(final, old)
        os.rename(work, final)
        shutil.rmtree(old, ignore_errors=True)
    else:
        os.rename(work, final)


def track_video(job, output, pairs=False, pictures=False, threads=None):
    """Tracks job's video into output/job.name and returns its row of
    results.csv (with the curves for the plots); a video that fails gets a row
    with status failed and the reason."""
    if threads:
        cv2.setNumThreads(threads)
    started = time.perf_counter()
    work = os.path.join(output, WORK, f"{job.name}.{uuid.uuid4().hex}")
    try:
        os.makedirs(work)
        truth = read_truth(job.ground_truth)
        frames, rate = frames_of(job.video)
        # result.avi plays at the source's speed: every second frame, at half the rate.
        outputs = Outputs(work, pictures, (rate or DEFAULT_RATE) / (2 if pairs else 1))
        try:
            run = follow(job, frames, truth, outputs, pairs)
        finally:
            outputs.close()
        seconds = time.perf_counter() - started
        row = finish(job, work, run, truth, seconds)
        _place(work, os.path.join(output, job.name))
        return row
    except Exception as error:  # whatever stops one video fails its row alone
        shutil.rmtree(work, ignore_errors=True)
        return failed_row(job, error)


def summary_document(job, run, seconds):
    tuning = {"robust_params": dict(job.robust)} if job.robust else {}
    return {
        "source": job.video,
        "tracker": job.tracker,
        "feature": job.feature,
        **tuning,
        "frames_read": run.frames_read,
        "frames_tracked": run.tracked,
        "frames_lost": run.lost,
        "seconds": printed(seconds, 3),
        "frames_per_second": printed(run.frames_read / seconds if seconds > 0 else 0, 1),
        "exit_status": 0,
    }


def finish(job, folder, run, truth, seconds):
    """Writes score.json (given truth) and then summary.json, the last file of a
    complete folder; returns the row."""
    score = None
    if truth is not None:
        score = score_document(score_track(truth, run.boxes))
        _write(folder, "score.json", json_text(score))
    summary = summary_document(job, run, seconds)
    _write(folder, "summary.json", json_text(summary))
    return row_of(job, summary, score)


def _write(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
        file.write(text)


def row_of(job, summary, score, status="ok"):
    score = score or {}
    return {
        "name": job.name, "video": job.video, "tracker": job.tracker, "feature": job.feature,
        "frames": summary["frames_read"], "tracked": summary["frames_tracked"],
        "lost": summary["frames_lost"], "seconds": summary["seconds"],
        "frames_per_second": summary["frames_per_second"],
        "success": score.get("success_rate"), "auc": score.get("auc"),
        "precision_20px": score.get("share_within_20px"), "status": status, "error": "",
        "success_curve": score.get("success_curve"),
        "precision_curve": score.get("precision_curve"),
    }


def failed_row(job, error):
    """The row of a video that failed: error's message on one line (with its
    type when it is none of the expected ones)."""
    row = row_of(job, {key: None for key in ("frames_read", "frames_tracked", "frames_lost",
                                             "seconds", "frames_per_second")}, None, "failed")
    message = " ".join(str(error).split())
    if not isinstance(error, (VideoFailed, OSError, ValueError, RuntimeError, cv2.error, str)):
        message = f"{type(error).__name__}: {message}" if message else type(error).__name__
    row["error"] = message
    return row


def row_from_folder(job, folder):
    """The row of a complete folder that an earlier run left (for --resume)."""
    with open(os.path.join(folder, "summary.json"), encoding="utf-8") as text:
        summary = json.load(text)
    score = None
    if job.ground_truth:
        with open(os.path.join(folder, "score.json"), encoding="utf-8") as text:
            score = json.load(text)
    return row_of(job, summary, score)
