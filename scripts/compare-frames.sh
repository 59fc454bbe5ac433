#!/usr/bin/env bash
# Proves a change leaves the picture as it was: the frames and render targets of two builds,
# compared bit for bit.
#
# usage: scripts/compare-frames.sh [BEFORE [AFTER]]
#
#   BEFORE   a commit (default: where this branch left main, `git merge-base HEAD main`)
#   AFTER    a commit, or "." for this worktree as it is, uncommitted edits included (default)
#
# Environment: BUILD_DIR (default build/, relative to the repository root; the commits are built
# under BUILD_DIR/compare/), JOBS (build jobs, at most CAPTURE_JOBS, default 4), CAPTURE_CPUS (a
# taskset list pinning the builds and the captures, default 0-9), COMPARE_TRACE=1 (also compare
# the GL calls), LP_NUM_THREADS (llvmpipe's threads, default 2).
#
# Two versions of the renderer are built; the frame of each is read back on four scenes with the
# camera still and turned, and the largest pixel difference (which must be 0) is reported, with
# whether each render target's texels are the same. A commit is exported with git archive and
# built once under BUILD_DIR/compare/; a tree without the capture tool gets this tree's
# bench/frame_capture.* added. The scenes:
#   demo       the demo's model and its two lights
#   showcase   the asset generator's showcase model
#   lights64   the demo with 64 lights
#   large      the asset generator's 1.2 M-triangle model (as scripts/bench-scale.sh makes it)
# Each is captured after two frames (still) and after 24 mouse-look steps (turned), see
# bench/frame_capture.cpp. With COMPARE_TRACE=1 both demo captures are also traced with apitrace
# and the sequences of GL calls compared (names in order; the arguments may differ, as the
# shader sources do). Exits 1 on any difference. Without a reachable X display a private Xvfb
# is started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
[ $# -le 2 ] || usage_error
cpus=${CAPTURE_CPUS:-0-9}
jobs=${CAPTURE_JOBS:-4}
[ "$jobs" -le "$JOBS" ] || jobs=$JOBS

before=${1:-$(git -C "$root" merge-base HEAD main)}
after=${2:-.}
work=$build/compare
mkdir -p "$work"

# Echoes the build folder of a version, building it first.
build_version() {
  local rev=$1 src dir
  if [ "$rev" = . ]; then
    src=$root
    dir=$build
  else
    local sha
    sha=$(git -C "$root" rev-parse --verify "$rev^{commit}")
    src=$work/src-$sha
    dir=$work/build-$sha
    if [ ! -d "$src" ]; then
      mkdir -p "$src.part"
      git -C "$root" archive "$sha" | tar -x -C "$src.part"
      if [ ! -f "$src.part/bench/frame_capture.cpp" ]; then
        cp "$root/bench/frame_capture.cpp" "$root/bench/frame_capture.cmake" "$src.part/bench/"
        printf '\ninclude(frame_capture.cmake)\n' >>"$src.part/bench/CMakeLists.txt"
      fi
      mv "$src.part" "$src"
    fi
  fi
  cmake -S "$src" -B "$dir" >/dev/null
  taskset -c "$cpus" cmake --build "$dir" -j "$jobs" --target frame_capture asset_generator \
    >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    exit 1
  }
  echo "$dir"
}

before_dir=$(build_version "$before")
after_dir=$(build_version "$after")

# The generated models, made once by the after version's generator.
models=$work/models
if [ ! -s "$models/showcase/showcase.obj" ]; then
  mkdir -p "$models/showcase"
  "$after_dir/tools/asset_generator" --showcase "$models/showcase" >/dev/null
fi
if [ ! -s "$models/large/large.obj" ]; then
  mkdir -p "$models/large"
  "$after_dir/tools/asset_generator" --large "$models/large" 1200000 >/dev/null
fi

scenes=(
  "demo|"
  "showcase|--model $models/showcase/showcase.obj"
  "lights64|--lights 64"
  "large|--model $models/large/large.obj"
)

measuring_display

out=$work/frames
rm -rf "$out"
for entry in "${scenes[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  for side in before after; do
    dir=$before_dir
    [ "$side" = after ] && dir=$after_dir
    mkdir -p "$out/$name/$side"
    taskset -c "$cpus" "$dir/bench/frame_capture" "$out/$name/$side" "${args[@]}"
  done
done

calls_same=1
if [ "${COMPARE_TRACE:-0}" = 1 ]; then
  for side in before after; do
    dir=$before_dir
    [ "$side" = after ] && dir=$after_dir
    mkdir -p "$work/trace/$side"
    rm -f "$work/trace/$side.trace"
    taskset -c "$cpus" apitrace trace -o "$work/trace/$side.trace" "$dir/bench/frame_capture" \
      "$work/trace/$side" >/dev/null 2>&1
    # Call names in order: the lines that start a call, without their arguments.
    apitrace dump --call-nos=no --color=never "$work/trace/$side.trace" | grep -E '^[a-zA-Z]' |
      sed -E 's/\(.*//' >"$work/trace/$side.calls"
  done
  if cmp -s "$work/trace/before.calls" "$work/trace/after.calls"; then
    echo "GL calls of the demo capture: the same $(wc -l <"$work/trace/after.calls") calls in the same order"
  else
    echo "GL calls of the demo capture differ:"
    diff "$work/trace/before.calls" "$work/trace/after.calls" | head -20
    calls_same=0
  fi
fi

python3 - "$out" "$before" "$after" <<'PY'
import os, sys
out, before, after = sys.argv[1:4]

def ppm(path):
    data = open(path, "rb").read()
    # "P6\nW H\n255\n" then the pixels
    parts = data.split(b"\n", 3)
    return parts[1], parts[3]

print(f"before {before}, after {after}")
print(f"{'scene':10} {'view':7} {'max pixel diff':>14} {'pixels differing':>16}  targets differing")
failed = False
for scene in sorted(os.listdir(out)):
    for view in ("still", "turned"):
        a = os.path.join(out, scene, "before", view)
        b = os.path.join(out, scene, "after", view)
        size_a, pa = ppm(a + ".ppm")
        size_b, pb = ppm(b + ".ppm")
        if size_a != size_b or len(pa) != len(pb):
            print(f"{scene:10} {view:7} sizes differ")
            failed = True
            continue
        worst, differing = 0, 0
        if pa != pb:
            for i in range(0, len(pa), 3):
                d = max(abs(pa[i + k] - pb[i + k]) for k in range(3))
                if d:
                    differing += 1
                    worst = max(worst, d)
        ta = dict(line.split(" ", 1) for line in open(a + ".targets").read().splitlines())
        tb = dict(line.split(" ", 1) for line in open(b + ".targets").read().splitlines())
        targets = [t for t in ta if ta[t] != tb.get(t)]
        failed = failed or worst > 0 or bool(targets)
        print(f"{scene:10} {view:7} {worst:14} {differing:16}  {' '.join(targets) or 'none'}")
print("DIFFERENT" if failed else "IDENTICAL: every frame and every target the same bits")
sys.exit(1 if failed else 0)
PY
[ "$calls_same" = 1 ]
