#!/bin/sh
# Rebuilds the asset generator and regenerates everything under resources/ (models, textures,
# sky faces). The output is deterministic, so running this on a clean tree changes nothing.
#
# Usage: scripts/generate-assets.sh [BUILD_DIR]   (default: build-tools in the repository)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-tools}
generator=$build/tools/asset_generator
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if cmake -S "$repo" -B "$build" >"$log" 2>&1; then
  cmake --build "$build" --target asset_generator -j4
else
  # The generator needs only glm and stb; if the rest of the project cannot be configured
  # (a missing GL dependency, say), build it on its own with the same flags.
  cat "$log" >&2
  echo "configure failed; building the generator directly" >&2
  mkdir -p "$build/tools"
  # shellcheck disable=SC2046  # pkg-config prints several flags
  g++ -std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -I"$repo/tools" \
    "$repo"/tools/*.cpp $(pkg-config --cflags --libs stb) -o "$generator"
fi

"$generator" "$repo/resources"
