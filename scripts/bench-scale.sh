#!/usr/bin/env bash
# The frame at the light pool's and at large models' scale: the frame benchmark swept over lights
# and model sizes.
#
# usage: scripts/bench-scale.sh [--frames N] [--warmup N] [--rounds R] [--out DIR]
#
#   --frames N   measured frames per run (default 5)
#   --warmup N   frames drawn before measuring (default 2)
#   --rounds R   rounds through the whole sweep; every figure is their median (default 3)
#   --out DIR    where the table and the plot go (default docs/)
#
# Environment: BUILD_DIR (default build/, relative to the repository root; the large models are
# generated there, once, and again when the generator changes), JOBS (build jobs, default
# nproc), BENCH_CPUS (a taskset list, e.g. 5-7, pinning the benchmark runs; the build is not
# pinned), LP_NUM_THREADS (llvmpipe's threads, default 2), BENCH_DOC (the page the section goes
# to, default docs/benchmarks.md).
#
# The frame benchmark (bench/) runs with 2, 4, 8, 16, 32 and 64 lights on the demo model, then
# with the asset generator's large model of 200 k and 1.2 M triangles in its place (the demo's
# two lights), and the 1.2 M one again with its corners and faces shuffled into 48 objects, as
# exported files come. Writes
#   OUT/bench-scale.csv   one row per run: lights, triangles, frame and per-pass ms
#   the page's section "scale": the same as a table, with the growth per light and per million
#                         triangles, under the date, commit, machine and load
#   OUT/bench-scale.png   frame and per-pass ms against lights and against triangles
# Every figure is the median over the rounds of the benchmark's still-camera median over the
# frames. The rounds go through every step of the sweep in turn, so slow spells of a shared
# machine spread over all of them. About nine minutes on llvmpipe with two threads. Without a
# reachable X display a private Xvfb is started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"

frames=5 warmup=2 rounds=3 out=$root/docs
positive() { [[ $1 =~ ^[1-9][0-9]*$ ]] || usage_error; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage_error
  case $1 in
    --frames) positive "$2"; frames=$2 ;;
    --warmup) positive "$2"; warmup=$2 ;;
    --rounds) positive "$2"; rounds=$2 ;;
    --out) out=$2 ;;
    *) usage_error ;;
  esac
  shift 2
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

configure_build
build_targets bench asset_generator gl_driver

work=$build/bench-scale
mkdir -p "$work"
# The large models: generated here, never kept in the repository.
model_for() {
  local dir=$work/large-$1
  if [ ! -s "$dir/large.obj" ] || [ "$build/tools/asset_generator" -nt "$dir/large.obj" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$build/tools/asset_generator" --large "$dir" "$1" >/dev/null
  fi
  echo "$dir/large.obj"
}
# The generator's grid lists its corners and faces in order round the sphere, which a real
# file rarely does. The same mesh once more as an exported scene tends to be: corners in a
# shuffled order, faces shuffled within their material and cut into 48 objects of one
# material each, interleaved (fixed seed, so every run draws the same file).
scattered_from() {
  local source=$1 dir=$work/scattered-$2
  if [ ! -s "$dir/large.obj" ] || [ "$source" -nt "$dir/large.obj" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$(dirname "$source")/large.mtl" "$dir/"
    python3 - "$source" "$dir/large.obj" <<'PY'
import random, sys
rng = random.Random(16)
v, vt, vn, faces, material, header = [], [], [], {}, None, []
for line in open(sys.argv[1]):
    kind = line.split(" ", 1)[0]
    if kind == "v": v.append(line)
    elif kind == "vt": vt.append(line)
    elif kind == "vn": vn.append(line)
    elif kind == "f": faces.setdefault(material, []).append(line.split()[1:])
    elif kind == "usemtl": material = line.split()[1]
    elif kind in ("mtllib", "s"): header.append(line)
# Positions and normals share their indices in these files, so they move together.
assert len(v) == len(vn)
order, tex_order = list(range(len(v))), list(range(len(vt)))
rng.shuffle(order)
rng.shuffle(tex_order)
new_at, tex_at = [0] * len(v), [0] * len(vt)
for new, old in enumerate(order): new_at[old] = new + 1
for new, old in enumerate(tex_order): tex_at[old] = new + 1
parts = 12  # per material
chunks = []
for name, group in faces.items():
    rng.shuffle(group)
    size = (len(group) + parts - 1) // parts
    chunks.append([(name, group[i:i + size]) for i in range(0, len(group), size)])
with open(sys.argv[2], "w") as out:
    out.write("# the generator's large model, shuffled by scripts/bench-scale.sh\n")
    out.writelines(header)
    out.writelines(v[i] for i in order)
    out.writelines(vt[i] for i in tex_order)
    out.writelines(vn[i] for i in order)
    count = 0
    for k in range(parts):
        for material_chunks in chunks:
            if k >= len(material_chunks): continue
            name, group = material_chunks[k]
            out.write(f"o part_{count}\nusemtl {name}\n")
            count += 1
            for corners in group:
                refs = []
                for corner in corners:
                    p, t, n = corner.split("/")
                    refs.append(f"{new_at[int(p) - 1]}/{tex_at[int(t) - 1]}/{new_at[int(n) - 1]}")
                out.write("f " + " ".join(refs) + "\n")
PY
  fi
  echo "$dir/large.obj"
}
large_200k=$(model_for 200000)
large_1200k=$(model_for 1200000)
scattered_1200k=$(scattered_from "$large_1200k" 1200000)

# label, then the benchmark's scene options
steps=(
  "lights-2|--lights 2"
  "lights-4|--lights 4"
  "lights-8|--lights 8"
  "lights-16|--lights 16"
  "lights-32|--lights 32"
  "lights-64|--lights 64"
  "triangles-200k|--lights 2 --model $large_200k"
  "triangles-1200k|--lights 2 --model $large_1200k"
  "scattered-1200k|--lights 2 --model $scattered_1200k"
)

# Only the measured runs are pinned, so the page is told which cores they had; unpinned, the
# section writer sees this process's own.
pin=() cores=()
if [ -n "${BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BENCH_CPUS")
  cores=(--cores "$BENCH_CPUS")
fi

measuring_display
driver=$(gl_driver_line "$build")

runs=$work/runs
rm -rf "$runs"
mkdir -p "$runs"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  for step in "${steps[@]}"; do
    label=${step%%|*}
    read -r -a scene <<<"${step#*|}"
    echo "round $round/$rounds: $label" >&2
    "${pin[@]}" "$build/bench/bench" --frames "$frames" --warmup "$warmup" "${scene[@]}" \
      --json-only | grep '^BENCH_JSON ' | sed 's/^BENCH_JSON //' >"$runs/$round-$label.json"
  done
done

# The tables and the fits, from the runs' JSON lines.
export out
python3 - "$runs" "$work/section.md" "$rounds" "$frames" "$warmup" "${steps[@]%%|*}" <<'PY'
import csv, json, os, statistics, sys

runs, section, frames, warmup = sys.argv[1], sys.argv[2], sys.argv[4], sys.argv[5]
rounds, labels = int(sys.argv[3]), sys.argv[6:]
out = os.environ["out"]
passes = ["blocks", "geometry", "occlusion", "blur", "sun", "point", "lighting", "handover",
          "sky", "markers"]

rows, runs_of = [], {}
for label in labels:
    found = [json.load(open(os.path.join(runs, f"{r}-{label}.json"))) for r in range(1, rounds + 1)]
    runs_of[label] = found
    frames_ms = [f["still"]["frame_ms"]["median"] for f in found]
    row = {"step": label, "lights": found[0]["lights"], "triangles": found[0]["model_triangles"],
           "frame_ms": statistics.median(frames_ms), "frame_ms_min": min(frames_ms),
           "frame_ms_max": max(frames_ms)}
    for p in passes:
        row[p] = statistics.median(f["still"]["passes_ms"][p]["median"] for f in found)
    rows.append(row)

# The light sweep on the demo model; the model sizes from the demo's own two-light step.
by_lights = [r for r in rows if r["step"].startswith("lights-")]
by_size = [rows[0]] + [r for r in rows if r["step"].startswith("triangles-")]

# What the plot draws: x, then the frame and the passes that grow, then all the others.
grows = ["point", "lighting", "markers", "geometry", "sun"]
names = {"point": "point shadows", "sun": "sun shadows"}
scattered = [r for r in rows if r["step"].startswith("scattered-")]
for name, x, subset in (("lights", lambda r: r["lights"], by_lights),
                        ("triangles", lambda r: r["triangles"] / 1e6, by_size),
                        ("scattered", lambda r: r["triangles"] / 1e6, scattered)):
    with open(os.path.join(os.path.dirname(runs), f"plot-{name}.csv"), "w") as f:
        f.write(",".join([name, "frame"] + [names.get(p, p) for p in grows] + ["the rest"]) + "\n")
        for r in subset:
            rest = sum(r[p] for p in passes if p not in grows)
            f.write(",".join(f"{v:g}" for v in [x(r), r["frame_ms"]] + [r[p] for p in grows] + [rest]) + "\n")

columns = list(rows[0].keys())
with open(os.path.join(out, "bench-scale.csv"), "w", newline="") as f:
    w = csv.DictWriter(f, fieldnames=columns, lineterminator="\n")
    w.writeheader()
    for row in rows:
        w.writerow({k: (f"{v:.2f}" if isinstance(v, float) else v) for k, v in row.items()})

def slope(points):
    # Least squares through (x, y); the growth per unit of x.
    xs, ys = zip(*points)
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x in xs)

shown = ["frame_ms"] + passes
per_light = {k: slope([(r["lights"], r[k]) for r in by_lights]) for k in shown}
# Between the generated models only: they share shape and screen size, while the demo's blob
# covers far more pixels (in the G-buffer and in the light cubes) than they do.
generated = [r for r in by_size if r["step"].startswith("triangles-")]
per_million = {k: slope([(r["triangles"] / 1e6, r[k]) for r in generated]) for k in shown}

# Ratios within one round, then their median, so a slow spell does not pair with a quick one.
def ratio(top, numerator, bottom, denominator):
    pairs = zip(runs_of[top["step"]], runs_of[bottom["step"]])
    return statistics.median(numerator(a) / denominator(b) for a, b in pairs)

def still(pass_key):
    return lambda run: run["still"]["passes_ms"][pass_key]["median"]

def frame(run):
    return run["still"]["frame_ms"]["median"]

def point_per_light(run):
    return still("point")(run) / run["lights"]

many_over_two = ratio(by_lights[-1], frame, by_lights[0], frame)

with open(section, "w") as f:
    f.write(f"Per step: median of {rounds} rounds of the still-camera median over {frames} "
            f"frames after {warmup} warm-up frames.\n\n")
    head = ["step", "lights", "triangles", "frame (low-high)"] + passes
    f.write("| " + " | ".join(head) + " |\n|" + "---|" * len(head) + "\n")
    for r in rows:
        cells = [r["step"], str(r["lights"]), str(r["triangles"]),
                 f'{r["frame_ms"]:.1f} ({r["frame_ms_min"]:.1f}-{r["frame_ms_max"]:.1f})']
        cells += [f"{r[p]:.1f}" for p in passes]
        f.write("| " + " | ".join(cells) + " |\n")
    f.write("\nGrowth in ms, least squares: per light over the light steps, per million "
            "triangles over the generated models (the demo's blob fills many more pixels):\n\n")
    f.write("| | frame | " + " | ".join(passes) + " |\n|" + "---|" * (len(passes) + 2) + "\n")
    for name, fit in (("per light", per_light), ("per million triangles", per_million)):
        f.write(f"| {name} | " + " | ".join(f"{fit[k]:.2f}" for k in shown) + " |\n")
    f.write(f"\nRatios taken within each round, median over the rounds: frame with "
            f"{by_lights[-1]['lights']} lights / with {by_lights[0]['lights']} "
            f"{many_over_two:.2f}.\n\n")
    for r in [by_size[-1]] + scattered:
        f.write(f"- {r['step']}: sun / geometry "
                f"{ratio(r, still('sun'), r, still('geometry')):.2f}, point per light / geometry "
                f"{ratio(r, point_per_light, r, still('geometry')):.2f}\n")
PY

# Two panels: the light sweep on the demo model, and the model sizes with two lights.
plotted='title "frame" with linespoints lw 2, for [c=3:8] "" using 1:c title columnhead with linespoints'
gnuplot <<GP
set datafile separator ","
set terminal pngcairo size 1280,520 font "Sans,10" noenhanced
set output "$out/bench-scale.png"
set key top left
set grid
set ylabel "ms (median)"
set multiplot layout 1,2 title "Frame and passes at scale (LP_NUM_THREADS=$LP_NUM_THREADS)"
set title "demo model"
set xlabel "lights"
set xtics (2, 4, 8, 16, 32, 64)
plot "$work/plot-lights.csv" using 1:2 $plotted
set title "two lights"
set xlabel "model triangles (millions)"
set xtics auto
plot "$work/plot-triangles.csv" using 1:2 $plotted, \
     "$work/plot-scattered.csv" using 1:2 title "frame, the same mesh shuffled" with points pt 7 ps 1.5
unset multiplot
GP

python3 "$root/scripts/lib/benchmarks_md.py" section scale "$work/section.md" \
  --load-before "$load_before" --driver "$driver" "${cores[@]}" \
  --command "scripts/bench-scale.sh --frames $frames --warmup $warmup --rounds $rounds"
cat "$work/section.md"
echo "wrote $out/bench-scale.csv, $out/bench-scale.png and the section \"scale\" of ${BENCH_DOC:-docs/benchmarks.md}"
