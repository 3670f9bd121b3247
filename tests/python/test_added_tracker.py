"""A tracker the tests add to the core's table of trackers (tests/stillTracker.cpp,
linked into a build of the module of its own) reached from Python by its name.

Run by CTest with PYTHONPATH at that build of the module.
"""
import unittest

import numpy as np

import objtrack


def moving_frames(count=8):
    """A green square moving right two pixels a frame on grey."""
    frames = []
    for i in range(count):
        frame = np.full((120, 160, 3), 90, np.uint8)
        frame[40:70, 30 + 2 * i:60 + 2 * i] = (0, 200, 0)
        frames.append(frame)
    return frames


class AddedTrackerTest(unittest.TestCase):
    def test_it_is_made_by_its_name_and_reports_where_it_started(self):
        tracker = objtrack.Tracker(tracker="still")
        self.assertEqual((tracker.tracker, tracker.feature), ("still", "hue"))
        frames = moving_frames()
        tracker.init(frames[0], (30, 40, 30, 30))
        for frame in frames[1:]:
            self.assertEqual(tracker.update(frame), (True, (30, 40, 30, 30)))
            self.assertEqual(tracker.last_step().confidence, 0.375)

    def test_the_built_in_trackers_follow_where_it_stays(self):
        tracker = objtrack.Tracker(tracker="classic")
        frames = moving_frames()
        tracker.init(frames[0], (30, 40, 30, 30))
        for frame in frames[1:]:
            found, box = tracker.update(frame)
        self.assertTrue(found)
        self.assertGreater(box[0], 36)

    def test_its_name_is_among_the_choices_told(self):
        self.assertIn("tracker: 'classic', 'robust' or 'still';", objtrack.Tracker.__doc__)
        with self.assertRaises(ValueError) as raised:
            objtrack.Tracker(tracker="fast")
        self.assertEqual(str(raised.exception),
                         "Tracker(tracker='fast'): tracker takes 'classic', 'robust' or 'still'")
        with self.assertRaises(ValueError) as raised:
            objtrack.Tracker(tracker="still", feature="auto")
        self.assertEqual(str(raised.exception),
                         "Tracker(feature='auto'): feature 'auto' needs tracker='robust'")


if __name__ == "__main__":
    unittest.main()
