#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: a plain
# build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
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
