#!/usr/bin/env bash
# Runs clang-tidy with the checks .clang-tidy names (bugprone-*, performance-*) on every source
# file under src/ that the build compiles, and on the src/ headers they include. Prints the
# findings and exits 1 when there is any.
#
#   scripts/lint.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/ (relative paths are taken from the repository root). It is
# configured first, with CMAKE_EXPORT_COMPILE_COMMANDS=ON, so that clang-tidy sees each file
# with the flags the build gives it; nothing is compiled. JOBS caps the clang-tidy runs at once
# (default: every core).
set -euo pipefail

if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# The benchmark's counting build compiles the same files a second time; each is checked once.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root/src/" <<'EOF'
import json, os, sys
entries = json.load(open(sys.argv[1]))
files = {os.path.join(e["directory"], e["file"]) for e in entries}
print("\n".join(sorted(f for f in files if f.startswith(sys.argv[2]))))
EOF
)
[ ${#files[@]} -gt 0 ] || { echo "lint: no file under src/ in $build/compile_commands.json" >&2; exit 1; }

# One report per file, so that runs side by side never mix their lines.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
status=0
printf '%s\0' "${files[@]}" | xargs -0 -I{} -P "${JOBS:-$(nproc)}" sh -c \
  'clang-tidy --quiet -p "$1" "$2" >"$3/$(printf %s "$2" | tr / _)" 2>/dev/null' \
  lint "$build" {} "$reports" || status=$?
# A header's finding comes once from every file that includes it.
findings=$(cat "$reports"/* | grep -E '^/.*: (warning|error):' | sort -u || true)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  cat "$reports"/*
  echo "lint: $(printf '%s\n' "$findings" | grep -c . || true) findings in src/ (clang-tidy exit $status)" >&2
  exit 1
fi
echo "lint: clang-tidy found nothing in ${#files[@]} files under src/"
