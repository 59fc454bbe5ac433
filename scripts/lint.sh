#!/usr/bin/env bash
# Runs clang-tidy with the checks .clang-tidy names (bugprone-*, performance-*) on every source
# file under src/ that the build compiles, and on the src/ headers they include. Prints the
# findings and exits 1 when there is any.
#
# usage: scripts/lint.sh [BUILD_DIR]
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (clang-tidy
# runs at once, default nproc). The build folder is configured first, with
# CMAKE_EXPORT_COMPILE_COMMANDS=ON, so that clang-tidy sees each file with the flags the build
# gives it; nothing is compiled.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"

[ $# -le 1 ] || usage_error
[ $# -eq 0 ] || build_folder "$1"
configure_build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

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
at_exit 'rm -rf "$reports"'
status=0
printf '%s\0' "${files[@]}" | xargs -0 -I{} -P "$JOBS" sh -c \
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
