#!/usr/bin/env bash
# A bounded fuzz run of the OBJ importer: builds the obj_fuzz target with clang, libFuzzer,
# ASan and UBSan in build-fuzz/ and runs it for FUZZ_SECONDS (default 30) seeded with the
# OBJ test fixtures (and the OBJ dictionary). Inputs that crash it are kept in build-fuzz/fuzz-artifacts/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-fuzz}

if [ ! -f "$root/tests/fuzz/CMakeLists.txt" ]; then
  echo "fuzz: no fuzz target in this tree, skipped"
  exit 0
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed, skipped"
  exit 0
fi

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DRENDERER_FUZZ=ON -DRENDERER_SANITIZE=ON
cmake --build "$build" -j "$(nproc)" --target obj_fuzz
fuzzer=$(find "$build" -name obj_fuzz -type f -perm -u+x | head -n1)
[ -n "$fuzzer" ] || { echo "fuzz: obj_fuzz was not built" >&2; exit 1; }

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
if [ -d "$root/tests/fixtures/obj" ]; then
  find "$root/tests/fixtures/obj" -type f -exec cp {} "$corpus"/ \;
fi
dict=()
[ -f "$root/tests/fuzz/obj.dict" ] && dict=(-dict="$root/tests/fuzz/obj.dict")
mkdir -p "$build/fuzz-artifacts"
"$fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -artifact_prefix="$build/fuzz-artifacts/" \
  "${dict[@]}" "$corpus"
