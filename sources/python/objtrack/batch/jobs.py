"""What a batch tracks: the rows of a manifest, or the sequences of a folder laid
out as the tracking benchmarks lay them out. Everything wrong with them is
found before anything runs."""
import csv
import os
import re
from dataclasses import dataclass

TRACKERS = ("classic", "robust")
# default: the tracker's own (the library's and the program's default).
FEATURES = ("default", "hue", "saturation-hue", "lbp-hue", "lbp-saturation-hue", "auto")
COLUMNS = ("video", "select", "ground_truth", "tracker", "feature", "name")
TRUTH_FILES = ("groundtruth_rect.txt", "groundtruth.txt")


@dataclass(frozen=True)
class Job:
    """One video to track: the folder OUT/name gets its outputs."""
    name: str
    video: str  # a video file, an image pattern (img/%04d.jpg) or a folder of pictures
    select: tuple = None  # (x, y, w, h) on the start frame; None: the truth's box there
    ground_truth: str = None
    tracker: str = "classic"
    feature: str = "default"
    robust: tuple = ()  # the robust tracker's tuning: (name, value) pairs in the names' order


class Refused(Exception):
    """The input cannot run: lines holds one line for each thing wrong."""

    def __init__(self, lines):
        super().__init__("\n".join(lines))
        self.lines = lines


def parse_box(text):
    """(x, y, w, h) of four numbers separated by commas or spaces, rounded to
    whole pixels (half to even, as the program rounds a truth's box); None
    when text is no such box."""
    values = [value for value in re.split(r"[,\s]+", text.strip()) if value]
    try:
        numbers = [float(value) for value in values]
    except ValueError:
        return None
    if len(numbers) != 4 or not all(map(_finite, numbers)) or numbers[2] <= 0 or numbers[3] <= 0:
        return None
    return tuple(round(number) for number in numbers)


def _finite(number):
    return number - number == 0


def default_name(video):
    """The video's name without its extension; for pictures in a benchmark's
    NAME/img/ folder, NAME."""
    path = os.path.normpath(video)
    if "%" in os.path.basename(path) or os.path.isdir(path):
        folder = path if os.path.isdir(path) else os.path.dirname(path)
        if os.path.basename(folder) == "img" and os.path.dirname(folder):
            folder = os.path.dirname(folder)
        return os.path.basename(os.path.abspath(folder))
    return os.path.splitext(os.path.basename(path))[0]


def name_problem(name):
    if not name:
        return "an empty name"
    if name.startswith(".") or "/" in name or "\0" in name:
        return f"the name '{name}' cannot be a folder's (no '/', no leading '.')"
    return None


def check_kind(tracker, feature):
    """What is wrong with a tracker and feature, or None."""
    if tracker not in TRACKERS:
        return f"tracker must be {' or '.join(TRACKERS)}, not '{tracker}'"
    if feature not in FEATURES:
        return f"feature must be one of {', '.join(FEATURES)}, not '{feature}'"
    if feature == "auto" and tracker != "robust":
        return "feature auto needs the robust tracker"
    return None


def _resolved(path, base):
    return os.path.abspath(os.path.join(base, os.path.expanduser(path))) if path else None


def _job_of_row(values, base, tracker, feature):
    """A Job from one manifest row's values by column, or what is wrong with it."""
    # OpenCV and the C library would read a path only up to a NUL: another file.
    held = [column for column, value in values.items() if "\0" in value]
    if held:
        return f"{held[0]} holds a NUL byte"
    video = values.get("video", "")
    if not video:
        return "no video"
    select = None
    if values.get("select"):
        select = parse_box(values["select"])
        if select is None:
            return (f"select '{values['select']}' is not four numbers x,y,w,h "
                    "with a width and height above 0")
    truth = values.get("ground_truth") or None
    if select is None and truth is None:
        return "neither select nor ground_truth: nothing says where the target starts"
    tracker = values.get("tracker") or tracker
    feature = values.get("feature") or feature
    wrong = check_kind(tracker, feature)
    if wrong:
        return wrong
    video = _resolved(video, base)
    name = values.get("name") or default_name(video)
    return name_problem(name) or Job(name, video, select, _resolved(truth, base), tracker, feature)


def _header_problem(header):
    unknown = [name for name in header if name not in COLUMNS]
    if unknown:
        return (f"unknown column '{unknown[0]}' (the columns are {', '.join(COLUMNS)})")
    if "video" not in header:
        return "no column video"
    repeated = [name for name in header if header.count(name) > 1]
    return f"the column {repeated[0]} twice" if repeated else None


def read_manifest(path, tracker="classic", feature="default"):
    """The jobs of a manifest CSV with a header (video, and optional select,
    ground_truth, tracker, feature, name); paths are taken from the manifest's
    folder. Raises Refused naming each bad row, or OSError."""
    base = os.path.dirname(os.path.abspath(path))
    with open(path, newline="", encoding="utf-8-sig") as text:
        rows = [(number, row) for number, row in _numbered_rows(text)]
    if not rows:
        raise Refused([f"{path}: no header"])
    header_line, header = rows[0]
    header = [name.strip() for name in header]
    wrong = _header_problem(header)
    if wrong:
        raise Refused([f"{path}: line {header_line}: {wrong}"])
    jobs, refusals = [], []
    for number, row in rows[1:]:
        if len(row) != len(header):
            refusals.append((number, f"{len(row)} of the header's {len(header)} fields"))
            continue
        made = _job_of_row(dict(zip(header, (value.strip() for value in row))), base,
                           tracker, feature)
        if isinstance(made, str):
            refusals.append((number, made))
        else:
            jobs.append((number, made))
    refusals += _duplicates(jobs)
    if refusals:
        raise Refused([f"{path}: line {number}: {why}" for number, why in sorted(refusals)])
    if not jobs:
        raise Refused([f"{path}: no video"])
    return [job for _, job in jobs]


def _numbered_rows(text):
    """The manifest's rows with the number of the line each starts on; blank
    lines and lines starting with # are left out."""
    reader = csv.reader(text)
    start = 1
    for row in reader:
        if row and any(value.strip() for value in row) and not row[0].lstrip().startswith("#"):
            yield start, row
        start = reader.line_num + 1


def _duplicates(numbered_jobs):
    first = {}
    refusals = []
    for number, job in numbered_jobs:
        if job.name in first:
            refusals.append((number, f"the name '{job.name}' is also line {first[job.name]}'s "
                                     "(give each row a name of its own)"))
        else:
            first[job.name] = number
    return refusals


def read_sequences(folder, tracker="classic", feature="default"):
    """A job for each NAME/ of folder with pictures in NAME/img/ and its truth in
    NAME/groundtruth_rect.txt or NAME/groundtruth.txt, started from the truth's
    box. Returns (jobs, skipped), skipped a line for each folder that is no
    sequence; raises Refused when there is none."""
    wrong = check_kind(tracker, feature)
    if wrong:
        raise Refused([wrong])
    try:
        entries = [entry for entry in os.scandir(folder) if entry.is_dir()]
    except OSError as error:
        raise Refused([f"cannot read the folder '{folder}': {error.strerror}"]) from error
    jobs, skipped = [], []
    for entry in sorted(entries, key=lambda e: e.name):
        truth = next((os.path.join(entry.path, name) for name in TRUTH_FILES
                      if os.path.isfile(os.path.join(entry.path, name))), None)
        pictures = os.path.join(entry.path, "img")
        if truth is None or not os.path.isdir(pictures):
            skipped.append(f"{entry.path}: no img/ folder or no {' or '.join(TRUTH_FILES)}, "
                           "skipped")
        elif name_problem(entry.name) is None:
            jobs.append(Job(entry.name, os.path.abspath(pictures), None, os.path.abspath(truth),
                            tracker, feature))
    if not jobs:
        raise Refused([f"{folder}: no sequence (NAME/img/ and NAME/{TRUTH_FILES[0]} or "
                       f"NAME/{TRUTH_FILES[1]})"])
    return jobs, skipped
