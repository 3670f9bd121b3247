"""What a batch leaves in OUT: results.csv, one row per video, report.md with
the means, and the plots. Each file is written beside its place and renamed
onto it, so that a crash never leaves one half-written."""
import csv
import io
import os

import cv2

from objtrack.batch.plots import write_plots

RESULT_COLUMNS = ("name", "video", "tracker", "feature", "frames", "tracked", "lost", "seconds",
                  "frames_per_second", "success", "auc", "precision_20px", "status", "error")


def write_atomically(path, data):
    """Writes data (str or bytes) to path.partial, flushed to disk, and renames it onto path."""
    partial = path + ".partial"
    with open(partial, "wb") as file:
        file.write(data.encode("utf-8") if isinstance(data, str) else data)
        file.flush()
        os.fsync(file.fileno())
    os.replace(partial, path)


def unfinished_row(job, status="cancelled"):
    """The row of a video not done: cancelled, or pending while the batch runs."""
    row = {column: "" for column in RESULT_COLUMNS}
    why = "not run: the batch was interrupted" if status == "cancelled" else "not done yet"
    row.update(name=job.name, video=job.video, tracker=job.tracker, feature=job.feature,
               status=status, error=why)
    return row


def _cell(value):
    return "" if value is None else str(value)


def results_csv(rows):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(RESULT_COLUMNS)
    for row in rows:
        writer.writerow([_cell(row.get(column)) for column in RESULT_COLUMNS])
    return text.getvalue()


def _mean(values):
    values = [value for value in values if value is not None]
    return sum(values) / len(values) if values else None


def _shown(value, format_spec=".3f"):
    return "" if value is None or value == "" else format(value, format_spec)


def _group_line(label, rows):
    frames = sum(row["frames"] for row in rows)
    seconds = sum(row["seconds"] for row in rows)
    scored = [row for row in rows if row.get("success") is not None]
    means = [_mean(row[key] for row in scored) for key in ("success", "auc", "precision_20px")]
    return (f"| {label} | {len(rows)} | {len(scored)} | {frames} | "
            f"{_shown(frames / seconds if seconds > 0 else None, '.1f')} | "
            + " | ".join(_shown(mean) for mean in means) + " |")


def report_markdown(rows):
    """report.md: the counts, the means of each tracker and feature over its
    videos done, and every video's figures."""
    counts = {status: sum(1 for row in rows if row["status"] == status)
              for status in ("ok", "failed", "cancelled")}
    done = [row for row in rows if row["status"] == "ok"]
    lines = [f"# objtrack-batch: {len(rows)} videos", "",
             f"{counts['ok']} done, {counts['failed']} failed, {counts['cancelled']} cancelled. "
             "Scored as the benchmarks' one pass: success is the share of frames whose overlap "
             "is above 0.5, AUC the mean of the success curve at overlaps 0, 0.05, ..., 1, "
             "precision the share of centres within 20 px; frame 0 and frames without a true "
             "box are not scored. The means are over the videos done that have truth.", "",
             "| tracker/feature | videos done | scored | frames | frames/s | success | AUC | "
             "precision (20 px) |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    groups = {}
    for row in done:
        groups.setdefault(f"{row['tracker']}/{row['feature']}", []).append(row)
    lines += [_group_line(label, group) for label, group in groups.items()]
    lines += ["", "| video | tracker/feature | frames | frames/s | success | AUC | "
              "precision (20 px) | status |", "|---|---|---:|---:|---:|---:|---:|---|"]
    for row in rows:
        lines.append(f"| {row['name']} | {row['tracker']}/{row['feature']} | "
                     f"{_cell(row['frames'])} | {_shown(row['frames_per_second'], '.1f')} | "
                     f"{_shown(row['success'])} | {_shown(row['auc'])} | "
                     f"{_shown(row['precision_20px'])} | {row['status']} |")
    trouble = [row for row in rows if row["status"] != "ok"]
    if trouble:
        lines += ["", "## Not done", ""]
        lines += [f"- {row['name']} ({row['status']}): {row['error']}" for row in trouble]
    return "\n".join(lines) + "\n"


def write_results(rows, folder):
    """results.csv alone, as the batch goes."""
    write_atomically(os.path.join(folder, "results.csv"), results_csv(rows))


def write_report(rows, folder):
    """results.csv, report.md, success.png and precision.png of rows into folder."""
    def write_png(name, picture):
        ok, encoded = cv2.imencode(".png", picture)
        if not ok:
            raise OSError(f"cannot encode {name}")
        write_atomically(os.path.join(folder, name), encoded.tobytes())

    write_atomically(os.path.join(folder, "results.csv"), results_csv(rows))
    write_atomically(os.path.join(folder, "report.md"), report_markdown(rows))
    write_plots([row for row in rows if row["status"] == "ok"], folder, write_png)
