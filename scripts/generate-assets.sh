#!/usr/bin/env bash
# Rebuilds the asset generator and regenerates everything under resources/ (models, textures,
# sky faces).
#
# usage: scripts/generate-assets.sh
#
# Environment: BUILD_DIR (default build-tools/, relative to the repository root), JOBS (build
# jobs, default nproc).
#
# The output is deterministic, so running this on a clean tree changes nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
build_folder "${BUILD_DIR:-build-tools}"
[ $# -eq 0 ] || usage_error

generator=$build/tools/asset_generator
log=$(mktemp)
at_exit 'rm -f "$log"'

if cmake -S "$root" -B "$build" >"$log" 2>&1; then
  build_targets asset_generator
else
  # The generator needs only glm and stb; if the rest of the project cannot be configured
  # (a missing GL dependency, say), build it on its own with the same flags.
  cat "$log" >&2
  echo "configure failed; building the generator directly" >&2
  mkdir -p "$build/tools"
  # shellcheck disable=SC2046  # pkg-config prints several flags
  g++ -std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -I"$root/tools" \
    "$root"/tools/*.cpp $(pkg-config --cflags --libs stb) -o "$generator"
fi

"$generator" "$root/resources"
