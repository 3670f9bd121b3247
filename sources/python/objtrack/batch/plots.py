"""The success and precision plots, drawn with OpenCV's drawing calls in the
evaluation's layout: a curve per tracker and feature, its mean over the
videos, and a legend to the right."""
import cv2
import numpy as np

from objtrack.batch.scoring import PRECISION_PIXELS, SUCCESS_THRESHOLDS

CHART = (760, 1400)  # rows, columns
AREA = (90, 60, 760, 620)  # x, y, width, height of the plot
FONT = cv2.FONT_HERSHEY_SIMPLEX
INK = (40, 40, 40)
GRID = (225, 225, 225)
# Colours that stay apart from each other on white (BGR).
PALETTE = ((180, 119, 31), (14, 127, 255), (44, 160, 44), (40, 39, 214), (189, 103, 148),
           (75, 86, 140), (194, 119, 227), (34, 189, 188), (207, 190, 23), (0, 0, 0))


class Axes:
    def __init__(self, title, x_label, y_label, x_max, x_tick):
        self.title, self.x_label, self.y_label = title, x_label, y_label
        self.x_max, self.x_tick = x_max, x_tick


SUCCESS_AXES = Axes("Success plot of one pass", "Overlap threshold", "Success rate", 1.0, 0.1)
PRECISION_AXES = Axes("Precision plot of one pass", "Location error threshold (px)",
                      "Precision", 50.0, 5.0)


def _pixel(x, y, axes):
    left, top, width, height = AREA
    return (int(round(left + x / axes.x_max * width)), int(round(top + height - y * height)))


def _centred(chart, text, at, scale):
    (width, height), _ = cv2.getTextSize(text, FONT, scale, 1)
    cv2.putText(chart, text, (at[0] - width // 2, at[1] + height // 2), FONT, scale, INK, 1,
                cv2.LINE_AA)


def _axes(chart, axes):
    left, top, width, height = AREA
    ticks = int(round(axes.x_max / axes.x_tick))
    for tick in range(ticks + 1):
        x = tick * axes.x_tick
        bottom = _pixel(x, 0, axes)
        cv2.line(chart, bottom, _pixel(x, 1, axes), GRID, 1)
        cv2.line(chart, bottom, (bottom[0], bottom[1] + 6), INK, 1)
        _centred(chart, f"{x:.2f}" if axes.x_tick < 1 else f"{x:.0f}",
                 (bottom[0], bottom[1] + 20), 0.5)
    for tick in range(11):
        y = tick / 10
        at = _pixel(0, y, axes)
        cv2.line(chart, at, _pixel(axes.x_max, y, axes), GRID, 1)
        cv2.line(chart, at, (at[0] - 6, at[1]), INK, 1)
        cv2.putText(chart, f"{y:.2f}", (at[0] - 48, at[1] + 5), FONT, 0.5, INK, 1, cv2.LINE_AA)
    cv2.rectangle(chart, (left, top), (left + width, top + height), INK, 1)
    _centred(chart, axes.title, (left + width // 2, 28), 0.8)
    _centred(chart, axes.x_label, (left + width // 2, top + height + 50), 0.6)
    label = np.full((40, height, 3), 255, np.uint8)
    _centred(label, axes.y_label, (height // 2, 20), 0.6)
    upright = cv2.rotate(label, cv2.ROTATE_90_COUNTERCLOCKWISE)
    chart[top:top + height, 4:4 + upright.shape[1]] = upright


def _curve(chart, label, points, axes, index):
    colour = PALETTE[index % len(PALETTE)]
    pixels = np.array([_pixel(x, y, axes) for x, y in points], np.int32)
    cv2.polylines(chart, [pixels], False, colour, 2, cv2.LINE_AA)
    row = AREA[1] + 12 + index * 26
    left = AREA[0] + AREA[2] + 20
    cv2.line(chart, (left, row), (left + 28, row), colour, 2, cv2.LINE_AA)
    cv2.putText(chart, label, (left + 36, row + 5), FONT, 0.5, INK, 1, cv2.LINE_AA)


def mean_curve(curves):
    return [sum(values) / len(values) for values in zip(*curves)]


def draw(groups, which):
    """A chart of groups {label: [curve of each video]}; which is 'success' or
    'precision'."""
    axes = SUCCESS_AXES if which == "success" else PRECISION_AXES
    xs = SUCCESS_THRESHOLDS if which == "success" else PRECISION_PIXELS
    chart = np.full(CHART + (3,), 255, np.uint8)
    _axes(chart, axes)
    for index, (label, curves) in enumerate(groups.items()):
        curve = mean_curve(curves)
        # The AUC for success; precision is read at 20 px.
        figure = sum(curve) / len(curve) if which == "success" else curve[20]
        _curve(chart, f"{label} [{figure:.3f}]", list(zip(xs, curve)), axes, index)
    return chart


def write_plots(rows, folder, write_png):
    """success.png and precision.png of the scored rows, through write_png(name, picture)."""
    for which in ("success", "precision"):
        groups = {}
        for row in rows:
            if row.get(f"{which}_curve"):
                groups.setdefault(f"{row['tracker']}/{row['feature']}", []).append(
                    row[f"{which}_curve"])
        if groups:
            write_png(f"{which}.png", draw(groups, which))
