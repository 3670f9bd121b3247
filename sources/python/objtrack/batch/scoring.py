"""A track scored as the tracking benchmarks' one-pass evaluation scores it.

Every frame that has a true box and a reported box counts, but frame 0, where
the tracker is given its box. The success curve is the share of those frames
whose overlap (intersection over union) is strictly greater than each
threshold 0, 0.05, ..., 1, and the AUC is the mean of those 21 values. The
precision curve is the share whose centres, x + (w - 1) / 2 and y + (h - 1) / 2
of both boxes, lie within 0, 1, ..., 50 pixels; it is read at 20.
"""
import math
from dataclasses import dataclass, field

SUCCESS_THRESHOLDS = tuple(step / 20 for step in range(21))
PRECISION_PIXELS = tuple(range(51))
SUCCESS_OVERLAP = 0.5
PRECISION_AT = 20


def overlap(a, b):
    """Intersection over union of two boxes (x, y, w, h); 0 when either is empty."""
    if a[2] <= 0 or a[3] <= 0 or b[2] <= 0 or b[3] <= 0:
        return 0.0
    width = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    height = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    shared = max(0.0, width) * max(0.0, height)
    return shared / (a[2] * a[3] + b[2] * b[3] - shared)


def centre(box):
    return box[0] + (box[2] - 1) / 2, box[1] + (box[3] - 1) / 2


@dataclass
class Score:
    labelled: int = 0  # frames with a true box
    overlaps: list = field(default_factory=list)  # one per scored frame
    centre_errors: list = field(default_factory=list)

    @property
    def scored(self):
        return len(self.overlaps)

    def _share(self, values, counts):
        return sum(1 for value in values if counts(value)) / len(values) if values else None

    def success_curve(self):
        return [self._share(self.overlaps, lambda o, t=t: o > t) for t in SUCCESS_THRESHOLDS]

    def precision_curve(self):
        return [self._share(self.centre_errors, lambda e, d=d: e <= d) for d in PRECISION_PIXELS]

    # Each figure is None while nothing is scored.
    def success_rate(self):
        return self._share(self.overlaps, lambda o: o > SUCCESS_OVERLAP)

    def auc(self):
        return sum(self.success_curve()) / len(SUCCESS_THRESHOLDS) if self.overlaps else None

    def precision(self):
        return self._share(self.centre_errors, lambda e: e <= PRECISION_AT)

    def mean_overlap(self):
        return sum(self.overlaps) / self.scored if self.overlaps else None

    def mean_centre_error(self):
        return sum(self.centre_errors) / self.scored if self.centre_errors else None


def score_track(truth, boxes):
    """truth and boxes: {frame: (x, y, w, h)}; frames absent from either are not scored."""
    score = Score(labelled=len(truth))
    for frame in sorted(boxes):
        true_box = truth.get(frame)
        if frame == 0 or true_box is None:
            continue
        box = boxes[frame]
        score.overlaps.append(overlap(box, true_box))
        (x, y), (tx, ty) = centre(box), centre(true_box)
        score.centre_errors.append(math.hypot(x - tx, y - ty))
    return score
