#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: a plain
# build and one under AddressSanitizer and UndefinedBehaviorSanitizer. Last, it
# builds the fuzz targets with clang and runs each a few seconds from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== formatting =="
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for variant in plain asan; do
  dir=build/$variant
  sanitize=OFF
  [ "$variant" = asan ] && sanitize=ON
  echo "== $variant build =="
  cmake -S . -B "$dir" -DQX_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests =="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== fuzz =="
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQX_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target qx_fuzz_targets
top=$(pwd)
mkdir -p build/fuzz/artifacts
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  # New inputs go to the build folder; the committed seeds stay as they are.
  work=$top/build/fuzz/corpus/$name
  log=$top/build/fuzz/$name.log
  mkdir -p "$work"
  # Each target runs in a fresh empty folder, which must still be empty afterwards: no target
  # may leave a file behind. -timeout turns a hang into a failure.
  cwd=$(mktemp -d)
  if ! (cd "$cwd" && "$top/build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time=5 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$top/build/fuzz/artifacts/" \
      "$work" "$top/tests/fuzz/corpus/$name") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name failed; the input is in build/fuzz/artifacts/" >&2
    exit 1
  fi
  if [ -n "$(ls -A "$cwd")" ]; then
    ls -lA "$cwd" >&2
    echo "fuzz target $name left files in its working folder" >&2
    exit 1
  fi
  rmdir "$cwd"
  echo "$name: $(grep -m1 '^Done' "$log")"
done
