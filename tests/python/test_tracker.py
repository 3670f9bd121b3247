"""The Python module objtrack on a generated clip of the built-in scene.

Run by CTest with PYTHONPATH at the built module, OBJTRACK_MAKECLIP naming the
clip tool and OBJTRACK_EXAMPLE the C++ example program (tests/consumer).
"""
import math
import os
import subprocess
import tempfile
import threading
import unittest

import cv2
import numpy as np

import objtrack

FRAMES = 40
STILL = 5


def setUpModule():
    global clip, first_box, truths, workdir
    workdir = tempfile.TemporaryDirectory()
    clip = os.path.join(workdir.name, "clip.avi")
    truth = os.path.join(workdir.name, "truth.csv")
    made = subprocess.run(
        [os.environ["OBJTRACK_MAKECLIP"], clip, str(FRAMES), str(STILL), truth],
        check=True, capture_output=True, text=True)
    first_box = tuple(int(v) for v in made.stdout.strip().split(","))
    with open(truth) as rows:
        truths = [tuple(float(v) for v in row.split(",")[1:]) for row in list(rows)[1:]]


def tearDownModule():
    workdir.cleanup()


def read_frames():
    video = cv2.VideoCapture(clip)
    frames = []
    while True:
        ok, frame = video.read()
        if not ok:
            return frames
        frames.append(frame)


def follow(make_tracker, path, box):
    """A loop as written for OpenCV's contrib trackers: the boxes of frames 1..n."""
    video = cv2.VideoCapture(path)
    ok, frame = video.read()
    tracker = make_tracker()
    tracker.init(frame, box)
    boxes = []
    while True:
        ok, frame = video.read()
        if not ok:
            break
        ok, box = tracker.update(frame)
        boxes.append((ok, tuple(box)))
    return boxes


def follow_frames(tracker, frames, box):
    tracker.init(frames[0], box)
    return [tracker.update(frame) for frame in frames[1:]]


def centre(box):
    return box[0] + box[2] / 2, box[1] + box[3] / 2


def worst_centre_error(boxes):
    """The largest distance of a box's centre from the object's; inf when one was lost."""
    worst = 0.0
    for index, (ok, box) in enumerate(boxes, start=1):
        if not ok:
            return math.inf
        worst = max(worst, math.dist(centre(box), centre(truths[index])))
    return worst


class Follows(unittest.TestCase):
    def test_same_boxes_as_the_cpp_interface(self):
        printed = subprocess.run([os.environ["OBJTRACK_EXAMPLE"], clip, *map(str, first_box)],
                                 check=True, capture_output=True, text=True).stdout
        cpp = [(fields[1] == "found", tuple(int(v) for v in fields[2:]))
               for fields in (line.split() for line in printed.splitlines())]
        self.assertEqual(len(cpp), FRAMES - 1)
        self.assertEqual(follow(objtrack.Tracker, clip, first_box), cpp)

    def test_follows_the_object_with_every_feature(self):
        for feature in ("hue", "saturation-hue", "lbp-hue", "lbp-saturation-hue"):
            with self.subTest(feature=feature):
                boxes = follow(lambda: objtrack.Tracker(feature=feature), clip, first_box)
                self.assertLessEqual(worst_centre_error(boxes), 5.0)

    def test_a_contrib_tracker_loop_runs_unchanged(self):
        # CSRT's box drifts a little more on this object.
        for make_tracker, limit in ((cv2.TrackerCSRT_create, 20.0), (objtrack.Tracker, 5.0)):
            with self.subTest(tracker=make_tracker.__name__):
                boxes = follow(make_tracker, clip, first_box)
                self.assertEqual(len(boxes), FRAMES - 1)
                self.assertLessEqual(worst_centre_error(boxes), limit)

    def test_grey_and_bgra_frames_track_as_their_bgr(self):
        frames = read_frames()
        for to_other, to_bgr in ((cv2.COLOR_BGR2BGRA, cv2.COLOR_BGRA2BGR),
                                 (cv2.COLOR_BGR2GRAY, cv2.COLOR_GRAY2BGR)):
            with self.subTest(conversion=to_other):
                others = [cv2.cvtColor(frame, to_other) for frame in frames]
                as_bgr = [cv2.cvtColor(other, to_bgr) for other in others]
                self.assertEqual(follow_frames(objtrack.Tracker(), others, first_box),
                                 follow_frames(objtrack.Tracker(), as_bgr, first_box))

    def test_strided_frames_track_as_their_packed_copies(self):
        frames = read_frames()
        padded = [np.pad(frame, ((0, 0), (0, 16), (0, 0))) for frame in frames]
        views = {
            "rows padded": [frame[:, :-16] for frame in padded],
            "columns reversed": [frame[:, ::-1] for frame in frames],
            "every other column": [frame[:, ::2] for frame in frames],
            "channels of a wider array": [np.dstack([frame, frame])[:, :, :3] for frame in frames],
        }
        box = (first_box[0] // 2, first_box[1], first_box[2] // 2, first_box[3])
        for name, view in views.items():
            with self.subTest(view=name):
                packed = [np.ascontiguousarray(frame) for frame in view]
                self.assertEqual(follow_frames(objtrack.Tracker(), view, box),
                                 follow_frames(objtrack.Tracker(), packed, box))

    def test_frames_are_left_as_they_were(self):
        frames = read_frames()[:5]
        kept = [frame.copy() for frame in frames]
        follow_frames(objtrack.Tracker(), frames, first_box)
        for frame, copy in zip(frames, kept):
            np.testing.assert_array_equal(frame, copy)

    def test_trackers_in_threads_find_what_they_find_alone(self):
        frames = read_frames()
        alone = follow_frames(objtrack.Tracker(), frames, first_box)
        found = [None] * 4

        def run(slot):
            found[slot] = follow_frames(objtrack.Tracker(), frames, first_box)

        threads = [threading.Thread(target=run, args=(slot,)) for slot in range(len(found))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(found, [alone] * len(found))


class Record(unittest.TestCase):
    def test_last_step_holds_the_update(self):
        frames = read_frames()
        tracker = objtrack.Tracker()
        tracker.init(frames[0], first_box)
        ok, box = tracker.update(frames[1])
        self.assertTrue(ok)
        step = tracker.last_step()
        self.assertFalse(step.lost)
        self.assertEqual(step.window, box)
        self.assertLessEqual(math.dist(step.measured, centre(box)), 1.0)
        for point in (step.predicted, step.corrected):
            self.assertLessEqual(math.dist(point, centre(truths[1])), 10.0)
        (cx, cy), (width, height), angle = step.box
        self.assertLessEqual(math.dist((cx, cy), centre(truths[1])), 3.0)
        self.assertGreater(width * height, 0.0)
        self.assertIsInstance(angle, float)
        self.assertIn("window=" + repr(box), repr(step))
        # The classic tracker's: the share of the model's mass in its window,
        # most of it on the scene's object.
        self.assertIsInstance(step.confidence, float)
        self.assertGreater(step.confidence, 0.5)
        self.assertLessEqual(step.confidence, 1.0)
        self.assertIn("confidence=" + repr(step.confidence), repr(step))

    def test_a_lost_target_keeps_the_last_box(self):
        frames = read_frames()
        tracker = objtrack.Tracker()
        tracker.init(frames[0], first_box)
        ok, box = tracker.update(frames[1])
        self.assertTrue(ok)
        self.assertEqual(tracker.update(np.zeros_like(frames[2])), (False, box))
        self.assertTrue(tracker.last_step().lost)

    def test_robust_tracks(self):
        tracker = objtrack.Tracker(tracker="robust", feature="auto")
        boxes = follow(lambda: tracker, clip, first_box)
        self.assertLessEqual(worst_centre_error(boxes), 10.0)

    def test_robust_takes_a_tuning_by_name(self):
        defaults = objtrack.robust_param_defaults()
        self.assertIn("colourWeight", defaults)
        plain = follow(lambda: objtrack.Tracker(tracker="robust"), clip, first_box)
        self.assertEqual(
            follow(lambda: objtrack.Tracker(tracker="robust", robust=defaults), clip, first_box),
            plain)
        # The clip's object changes size; held to the start's, the box keeps it.
        held = follow(lambda: objtrack.Tracker(tracker="robust",
                                               robust={"minScale": 1, "maxScale": 1.0}),
                      clip, first_box)
        self.assertEqual({box[2:] for _, box in held}, {tuple(first_box[2:])})
        self.assertNotEqual({box[2:] for _, box in plain}, {tuple(first_box[2:])})

    def test_the_default_feature_is_the_programs(self):
        for kind, named in (("classic", "hue"), ("robust", "auto")):
            with self.subTest(kind):
                own = follow(lambda: objtrack.Tracker(tracker=kind), clip, first_box)
                self.assertEqual(
                    own, follow(lambda: objtrack.Tracker(tracker=kind, feature=named), clip,
                                first_box))


class Refuses(unittest.TestCase):
    def test_a_refused_init_leaves_the_tracker_as_it_was(self):
        # It used to throw the target away: update then raised "called before init".
        frames = read_frames()
        plain, refused = objtrack.Tracker(), objtrack.Tracker()
        for tracker in (plain, refused):
            tracker.init(frames[0], first_box)
            for frame in frames[1:5]:
                tracker.update(frame)
        with self.assertRaises(ValueError):
            refused.init(frames[5], (700, 10, 20, 20))
        self.assertEqual(repr(refused.last_step()), repr(plain.last_step()))
        self.assertEqual([refused.update(frame) for frame in frames[5:12]],
                         [plain.update(frame) for frame in frames[5:12]])

    def test_bad_input_with_a_clear_message(self):
        bgr = np.zeros((48, 64, 3), np.uint8)
        box = (10, 10, 20, 20)
        # Views of 2^32 + 100 rows or columns over 4 KiB, packed so that nothing
        # copies them: they used to be tracked as 100 rows or columns.
        small = np.zeros(4096, np.uint8)
        huge = 2**32 + 100
        tall = np.lib.stride_tricks.as_strided(small, shape=(huge, 8), strides=(8, 1))
        wide = np.lib.stride_tricks.as_strided(small, shape=(1, huge), strides=(huge, 1))
        wide_bgr = np.lib.stride_tricks.as_strided(small, shape=(1, huge, 3),
                                                   strides=(3 * huge, 3, 1))

        def started():
            tracker = objtrack.Tracker()
            tracker.init(bgr, box)
            return tracker

        cases = {
            "a list": (lambda: objtrack.Tracker().init([[1, 2], [3, 4]], box), TypeError,
                       "frame must be a numpy array (as cv2 reads it), not list"),
            "None": (lambda: objtrack.Tracker().init(None, box), TypeError, "not NoneType"),
            "float32": (lambda: objtrack.Tracker().init(bgr.astype(np.float32), box), ValueError,
                        "frame must have dtype uint8, not float32"),
            "uint16": (lambda: objtrack.Tracker().init(bgr.astype(np.uint16), box), ValueError,
                       "not uint16"),
            "two channels": (lambda: objtrack.Tracker().init(bgr[:, :, :2], box), ValueError,
                             "not of shape (48, 64, 2)"),
            "four axes": (lambda: objtrack.Tracker().init(bgr[None], box), ValueError,
                          "not of shape (1, 48, 64, 3)"),
            "one axis": (lambda: objtrack.Tracker().init(bgr[0, 0], box), ValueError,
                         "not of shape (3,)"),
            "empty frame": (lambda: objtrack.Tracker().init(bgr[:0], box), ValueError,
                            "frame is empty (shape (0, 64, 3))"),
            "too many rows": (lambda: objtrack.Tracker().init(tall, (0, 0, 4, 4)), ValueError,
                              "frame must have at most 2147483647 rows and columns, not of shape "
                              "(4294967396, 8)"),
            "too many columns": (lambda: objtrack.Tracker().init(wide, (0, 0, 4, 4)), ValueError,
                                 "not of shape (1, 4294967396)"),
            "too many columns of BGR": (lambda: started().update(wide_bgr), ValueError,
                                        "not of shape (1, 4294967396, 3)"),
            "empty box": (lambda: objtrack.Tracker().init(bgr, (10, 10, 0, 20)), ValueError,
                          "the box 10,10,0,20 is empty"),
            "box outside": (lambda: objtrack.Tracker().init(bgr, (70, 10, 20, 20)), ValueError,
                            "holds no pixel of the 64 x 48 frame"),
            "box of three": (lambda: objtrack.Tracker().init(bgr, (1, 2, 3)), TypeError,
                             "box must be a sequence (x, y, width, height)"),
            "box of floats": (lambda: objtrack.Tracker().init(bgr, (1.5, 2, 3, 4)), TypeError,
                              "box values must be integers, not float"),
            "box value too large": (lambda: objtrack.Tracker().init(bgr, (1, 2, 2**40, 4)),
                                    ValueError, "box value 1099511627776 does not fit in an int"),
            "update before init": (lambda: objtrack.Tracker().update(bgr), RuntimeError,
                                   "update: called before init"),
            "record before update": (lambda: started().last_step(), RuntimeError,
                                     "no update since init"),
            "update on a list": (lambda: started().update([0]), TypeError, "numpy array"),
            "frame of another size": (lambda: started().update(bgr[:40]), ValueError,
                                      "the frame is 64 x 40, init's was 64 x 48"),
            "unknown tracker": (lambda: objtrack.Tracker(tracker="fast"), ValueError,
                                "Tracker(tracker='fast'): tracker takes 'classic' or 'robust'"),
            "unknown feature": (lambda: objtrack.Tracker(feature="colour"), ValueError,
                                "Tracker(feature='colour'): feature takes 'hue', "),
            "classic on auto": (lambda: objtrack.Tracker(feature="auto"), ValueError,
                                "Tracker(feature='auto'): feature 'auto' needs tracker='robust'"),
            "a threshold's name as a str": (lambda: objtrack.Tracker(smin="60"), TypeError,
                                            "Tracker(smin='60'): smin takes an int, not str"),
            "a misspelt keyword": (lambda: objtrack.Tracker(vmn=20), TypeError,
                                   "unexpected keyword argument 'vmn'; it takes tracker, "
                                   "feature, vmin, vmax, smin, robust"),
            "a keyword given twice": (lambda: objtrack.Tracker("robust", tracker="classic"),
                                      TypeError, "the argument 'tracker' twice"),
            "seven arguments": (lambda: objtrack.Tracker("classic", "hue", 1, 2, 3, None, 4),
                                TypeError, "Tracker() takes at most 6 arguments (7 given)"),
            "a tuning not a dict": (lambda: objtrack.Tracker("robust", robust=[1]), TypeError,
                                    "Tracker(robust=[1]): robust takes a dict of parameter "
                                    "names and numbers, not list"),
            "a tuning of a str": (lambda: objtrack.Tracker("robust", robust={"scales": "17"}),
                                  TypeError, "not str: str"),
            "a tuning of no parameter": (
                lambda: objtrack.Tracker("robust", robust={"colorWeight": 0.5}), ValueError,
                "Tracker.create: no parameter of the robust tracker is named 'colorWeight'"),
            "a tuning out of range": (lambda: objtrack.Tracker("robust", robust={"scales": 16}),
                                      ValueError, "Tracker.create: scales must be odd"),
            "a tuning of the classic tracker": (
                lambda: objtrack.Tracker(robust={"scales": 17}), ValueError,
                "a tuning is for the robust tracker alone"),
        }
        # Each threshold's range is the command line's: 0 to 256.
        for keyword in ("vmin", "vmax", "smin"):
            for value in (-1, 257):
                cases[f"{keyword}={value}"] = (
                    lambda keyword=keyword, value=value: objtrack.Tracker(**{keyword: value}),
                    ValueError, f"Tracker({keyword}={value}): {keyword} takes 0 to 256")
        for name, (call, error, message) in cases.items():
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(message, str(raised.exception))
                # Python's names, not the C++ library's.
                self.assertNotIn("::", str(raised.exception))
                self.assertNotRegex(str(raised.exception), "vMin|vMax|sMin|lastStep")


class Defaults(unittest.TestCase):
    def test_the_command_lines_defaults(self):
        cases = {
            "classic": ({}, ("classic", "hue", 10, 256, 0)),
            "robust": ({"tracker": "robust"}, ("robust", "auto", 10, 256, 0)),
            "robust, feature None": ({"tracker": "robust", "feature": None},
                                     ("robust", "auto", 10, 256, 0)),
            "positional": (("robust", "lbp-hue", 0, 256, 256), ("robust", "lbp-hue", 0, 256, 256)),
        }
        for name, (given, expected) in cases.items():
            with self.subTest(name):
                tracker = (objtrack.Tracker(**given) if isinstance(given, dict)
                           else objtrack.Tracker(*given))
                self.assertEqual((tracker.tracker, tracker.feature, tracker.vmin, tracker.vmax,
                                  tracker.smin), expected)

    def test_the_version_is_the_programs(self):
        program = os.path.join(os.path.dirname(os.environ["OBJTRACK_MAKECLIP"]), "objtrack")
        printed = subprocess.run([program, "--version"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertEqual(printed, f"objtrack {objtrack.__version__}\n")


if __name__ == "__main__":
    unittest.main()
