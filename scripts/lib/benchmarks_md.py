#!/usr/bin/env python3
"""Writes one named section of a benchmark page (by default docs/benchmarks.md), leaving the
rest of the page as it is, so that each benchmark script rewrites only its own figures.

    scripts/lib/benchmarks_md.py section NAME BODY_FILE [--doc PAGE] [--load-before "1.0 2.0 3.0"
                                 [--driver TEXT] [--command TEXT]]
        replaces section NAME with the markdown in BODY_FILE ("-": standard input), under the
        line of when and where the figures were taken if --load-before is given
    scripts/lib/benchmarks_md.py frame|import OUTPUT_FILE --load-before "1.0 2.0 3.0"
                                 [--driver TEXT] [--command TEXT] [--doc PAGE]
        renders the BENCH_JSON lines in a benchmark's output (bench, or import_bench and
        startup_bench) as section "frame" or "import", under a line saying when, on which
        commit, machine, driver and load the figures were taken

A section runs from the line `<!-- begin NAME -->` to the line `<!-- end NAME -->`; one that
the page does not have yet is added at its end. Python scripts can call replace_section and
run_line directly.
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# BENCH_DOC points the scripts elsewhere, e.g. CI's smoke runs, whose figures are not worth keeping.
DEFAULT_DOC = os.environ.get("BENCH_DOC") or os.path.join(ROOT, "docs", "benchmarks.md")


def replace_section(doc, name, body):
    """Puts `body` (markdown) between the markers of section `name` in the file `doc`."""
    text = open(doc).read() if os.path.exists(doc) else ""
    begin, end = "<!-- begin %s -->" % name, "<!-- end %s -->" % name
    block = "%s\n%s\n%s" % (begin, body.strip("\n"), end)
    pattern = re.compile(r"^%s$.*?^%s$" % (re.escape(begin), re.escape(end)), re.M | re.S)
    if pattern.search(text):
        text = pattern.sub(lambda _: block, text, count=1)
    else:
        text = text.rstrip("\n") + ("\n\n" if text.strip() else "") + block + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(doc)), exist_ok=True)
    with open(doc, "w") as f:
        f.write(text)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def commit():
    def git(*argv):
        return subprocess.run(["git", "-C", ROOT] + list(argv), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()
    sha = git("rev-parse", "--short=12", "HEAD") or "unknown"
    # The pages the benchmarks write do not change what they measure.
    dirty = git("status", "--porcelain", "--untracked-files=no", "--", ".", ":(exclude)docs")
    return sha + (" with uncommitted changes" if dirty else "")


def run_line(args):
    """When, where and under what load the figures were taken."""
    with open("/proc/loadavg") as f:
        after = " ".join(f.read().split()[:3])
    usable = len(os.sched_getaffinity(0))
    cores = os.cpu_count()
    where = "%s, %d cores" % (cpu_model(), cores)
    if args.cores:
        where += " (cores %s for the measured runs)" % args.cores
    elif usable != cores:
        where += " (%d of them for this run)" % usable
    parts = [
        "Taken %s UTC" % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"),
        "commit %s" % commit(),
        where,
        "load average (1, 5, 15 min) %s before, %s after" % (args.load_before, after),
    ]
    if args.driver:
        parts.append("driver %s" % args.driver)
    threads = os.environ.get("LP_NUM_THREADS")
    if threads:
        parts.append("LP_NUM_THREADS=%s" % threads)
    line = "; ".join(parts) + "."
    if args.command:
        line += "\nCommand: `%s`." % args.command
    return line


def bench_json(path):
    """The BENCH_JSON objects of a benchmark's output, in order."""
    with open(path) as f:
        return [json.loads(line.split(" ", 1)[1]) for line in f if line.startswith("BENCH_JSON ")]


PASS_LABELS = {"blocks": "block uploads", "sun": "sun shadows", "point": "point shadows",
               "handover": "hand-over"}


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def thousands(n):
    return "{:,}".format(n).replace(",", " ")


def ms(value):
    return "%.2f" % value


def frame_body(runs):
    (d,) = runs
    still, turning = d["still"], d["turning"]
    rows = []
    for key, calls in d["pass_gl_calls"].items():
        s, t = still["passes_ms"][key], turning["passes_ms"][key]
        rows.append([PASS_LABELS.get(key, key), ms(s["median"]), ms(s["p90"]), ms(t["median"]),
                     ms(t["p90"]), ms(d["floor_passes_ms"][key]), calls])

    def total(run):
        return sum(p["median"] for p in run["passes_ms"].values())
    rows.append(["sum of passes", ms(total(still)), "", ms(total(turning)), "",
                 ms(sum(d["floor_passes_ms"].values())), ""])
    rows.append(["whole frame", ms(still["frame_ms"]["median"]), ms(still["frame_ms"]["p90"]),
                 ms(turning["frame_ms"]["median"]), ms(turning["frame_ms"]["p90"]),
                 ms(d["floor_ms"]["median"]), still["gl_calls"]])
    rows.append(["frame / floor", "%.2f" % still["frame_over_floor"], "",
                 "%.2f" % turning["frame_over_floor"], "", "", ""])
    times = table(["ms", "still median", "p90", "turning median", "p90", "floor median",
                   "GL calls"], rows)
    cpu = d["cpu_ms"]
    counts = []
    for label, pick in [("heap allocations", lambda r: r["allocations"]),
                        ("GL objects created", lambda r: r["gl_objects_created"]),
                        ("GL calls", lambda r: r["gl_calls"]),
                        ("GL errors (counting build)", lambda r: r["gl_errors"]),
                        ("bytes: camera block", lambda r: r["bytes"]["camera"]),
                        ("bytes: lights block", lambda r: r["bytes"]["lights"]),
                        ("bytes: sun block", lambda r: r["bytes"]["sun"]),
                        ("bytes: material block", lambda r: "%d x 48 = %d" % (
                            r["bytes"]["material_uploads"], r["bytes"]["material"])),
                        ("bytes: other buffers", lambda r: r["bytes"]["other"])]:
        counts.append([label, pick(still), pick(turning)])
    text = [
        "%d measured frames after %d warm-up frames." % (d["frames"], d["warmup"]),
        "",
        times,
        "",
        "CPU time of all threads, whole frame (still camera): %s ms, floor %s ms, ratio %.2f."
        % (ms(cpu["frame"]), ms(cpu["floor"]), cpu["frame_over_floor"]),
        "",
        table(["per frame (second frame on)", "still", "turning"], counts),
        "",
        "Peak RSS %.0f MiB." % (d["peak_rss_kib"] / 1024),
    ]
    soak = d.get("soak")
    if soak:
        rss, peak = soak["rss_kib"], soak["peak_rss_kib"]
        text += ["", "Soak, %d frames with the camera turning: current RSS %d KiB at frame %d, "
                 "%d KiB at the end (growth %d KiB); peak RSS %d KiB, then %d KiB (growth %d KiB)."
                 % (soak["frames"], rss["reference"], soak["reference_frame"], rss["end"],
                    rss["growth"], peak["reference"], peak["end"], peak["growth"])]
    return "\n".join(text)


def import_body(runs):
    by_kind = {d["benchmark"]: d for d in runs}
    text = []
    imp = by_kind.get("import")
    if imp:
        text += ["Import of the %s-triangle models, median of %d interleaved rounds, each step in "
                 "a fresh process:" % (thousands(imp["triangles"]), imp["repeat"]), ""]
        for model in imp["models"]:
            loadobj = model["steps"][0]["seconds"]
            rows = [[s["step"], "%.3f" % s["seconds"], "%.2f" % (s["seconds"] / loadobj),
                     "%.0f" % s["peak_rss_added_mib"],
                     "%.2f" % (s["peak_rss_added_mib"] / model["loader_arrays_mib"])]
                    for s in model["steps"]]
            text += ["`%s.obj`: %s vertices after de-duplication, %d material runs." % (
                         model["model"], thousands(model["vertices"]), model["material_runs"]), "",
                     table(["step", "time (s)", "x LoadObj", "peak RSS added (MiB)",
                            "x loader's arrays (%.0f MiB)" % model["loader_arrays_mib"]], rows),
                     ""]
    start = by_kind.get("startup")
    if start:
        rows = [[s["step"], "%.1f" % s["cache_off_ms"], "%.1f" % s["cache_warm_ms"]]
                for s in start["steps"]]
        text += ["Start-up of the demo (ms), median of %d rounds:" % start["repeat"], "",
                 table(["step", "shader cache off", "shader cache warm"], rows)]
    return "\n".join(text).strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=["section", "frame", "import"])
    parser.add_argument("args", nargs="+", help="NAME BODY_FILE, or the benchmark's output")
    parser.add_argument("--doc", default=DEFAULT_DOC, help="the page (docs/benchmarks.md)")
    parser.add_argument("--load-before", help="/proc/loadavg's first three fields before the run")
    parser.add_argument("--driver", help="the OpenGL driver the run got")
    parser.add_argument("--command", help="the command that took the figures")
    parser.add_argument("--cores", help="the cores the measured runs were pinned to, if not this "
                        "process's")
    args = parser.parse_args()
    if args.kind == "section":
        if len(args.args) != 2:
            parser.error("section takes NAME BODY_FILE")
        name, body_file = args.args
        body = sys.stdin.read() if body_file == "-" else open(body_file).read()
        if args.load_before:
            body = run_line(args) + "\n\n" + body
        replace_section(args.doc, name, body)
        return 0
    if len(args.args) != 1 or not args.load_before:
        parser.error("%s takes OUTPUT_FILE and --load-before" % args.kind)
    runs = bench_json(args.args[0])
    if not runs:
        print("benchmarks_md.py: no BENCH_JSON line in %s" % args.args[0], file=sys.stderr)
        return 1
    body = (frame_body if args.kind == "frame" else import_body)(runs)
    replace_section(args.doc, args.kind, run_line(args) + "\n\n" + body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
