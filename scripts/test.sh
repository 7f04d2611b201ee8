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
mkdir -p build/fuzz/artifacts
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  # New inputs go to the build folder; the committed seeds stay as they are.
  work=build/fuzz/corpus/$name
  log=build/fuzz/$name.log
  mkdir -p "$work"
  if ! "build/fuzz/tests/fuzz/${name}_fuzz" -max_total_time=5 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/artifacts/ "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name failed; the input is in build/fuzz/artifacts/" >&2
    exit 1
  fi
  echo "$name: $(grep -m1 '^Done' "$log")"
done
