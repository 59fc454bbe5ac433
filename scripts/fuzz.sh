#!/usr/bin/env bash
# Fuzzes the OBJ importer with libFuzzer, ASan and UBSan, after a pass over every OBJ fixture.
#
# usage: scripts/fuzz.sh [--seconds N] [--jobs N] [--corpus DIR]
#
#   --seconds N    how long to fuzz (default FUZZ_SECONDS, else 30: what CI runs); with several
#                  jobs, each job runs that long
#   --jobs N       parallel fuzzing processes (default 1); their logs go to BUILD_DIR/fuzz-logs/
#   --corpus DIR   a folder that keeps the inputs found, for the next run to start from; made and
#                  seeded with the fixtures if new. Without it the corpus is a temporary folder.
#
# Environment: BUILD_DIR (default build-fuzz/, relative to the repository root), JOBS (build
# jobs, default nproc), FUZZ_SECONDS.
#
# The obj_fuzz target is built with clang in BUILD_DIR, every OBJ fixture runs through it once
# (the regression inputs: each must pass), then it fuzzes seeded with the fixtures and the OBJ
# dictionary. Inputs that fail are kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
build_folder "${BUILD_DIR:-build-fuzz}"

seconds=${FUZZ_SECONDS:-30} jobs=1 corpus=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage_error
  case $1 in
    --seconds) seconds=$2 ;;
    --jobs) jobs=$2 ;;
    --corpus) corpus=$2 ;;
    *) usage_error ;;
  esac
  shift 2
done

if [ ! -f "$root/tests/fuzz/CMakeLists.txt" ]; then
  echo "fuzz: no fuzz target in this tree, skipped"
  exit 0
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed, skipped"
  exit 0
fi

CC=clang CXX=clang++ configure_build -DRENDERER_FUZZ=ON -DRENDERER_SANITIZE=ON
build_targets obj_fuzz
fuzzer=$(find "$build" -name obj_fuzz -type f -perm -u+x | head -n1)
[ -n "$fuzzer" ] || { echo "fuzz: obj_fuzz was not built" >&2; exit 1; }

fixtures=()
[ -d "$root/tests/fixtures/obj" ] && mapfile -t fixtures < <(find "$root/tests/fixtures/obj" -type f | sort)
if [ ${#fixtures[@]} -gt 0 ]; then
  echo "fuzz: regression inputs (${#fixtures[@]} fixtures)"
  "$fuzzer" "${fixtures[@]}"
fi

if [ -z "$corpus" ]; then
  corpus=$(mktemp -d)
  at_exit 'rm -rf "$corpus"'
elif [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
fi
case $corpus in /*) ;; *) corpus=$PWD/$corpus ;; esac
# A kept corpus is topped up with fixtures added since; inputs already there stay.
[ ${#fixtures[@]} -gt 0 ] && cp -n "${fixtures[@]}" "$corpus"/

dict=()
[ -f "$root/tests/fuzz/obj.dict" ] && dict=(-dict="$root/tests/fuzz/obj.dict")
mkdir -p "$build/fuzz-artifacts"
options=(-max_total_time="$seconds" -artifact_prefix="$build/fuzz-artifacts/" "${dict[@]}")
if [ "$jobs" -gt 1 ]; then
  mkdir -p "$build/fuzz-logs"
  rm -f "$build/fuzz-logs"/fuzz-*.log
  echo "fuzz: $jobs jobs for ${seconds}s each, logs in $build/fuzz-logs/, corpus $corpus"
  # libFuzzer writes each job's log (fuzz-N.log) into the working folder.
  status=0
  (cd "$build/fuzz-logs" && "$fuzzer" -jobs="$jobs" -workers="$jobs" "${options[@]}" "$corpus") ||
    status=$?
  grep -h -E '^(#[0-9]+.*DONE|==[0-9]+== ERROR|SUMMARY)' "$build/fuzz-logs"/fuzz-*.log || true
  exit $status
fi
"$fuzzer" "${options[@]}" "$corpus"
