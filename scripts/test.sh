#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: a plain build, and a build
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer that also holds the fuzz
# targets. Last, it runs each fuzz target a few seconds from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== formatting =="
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The plain tests leave CPUs idle while their cases wait on child processes, so the sanitizer
# build runs beside them at a lower priority: the tests keep the CPUs they need, the build takes
# the rest. Its output goes to its log, shown when it fails; a build still running when the
# script ends (a test failed) is stopped with it.
build_pid=
start_build() {  # <dir> <log> <cmake arguments...>
  local dir=$1 log=$2
  shift 2
  # A session of its own, so that the whole build can be stopped as one process group.
  setsid -w bash -c 'dir=$1 jobs=$2; shift 2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null &&
      exec nice -n 10 cmake --build "$dir" -j "$jobs"' \
    build "$dir" "$jobs" "$@" >"$log" 2>&1 &
  build_pid=$!
}
finish_build() {  # <name> <log>
  local pid=$build_pid
  build_pid=
  if ! wait "$pid"; then
    tail -n 60 "$2"
    echo "$1 build failed; its output is in $2" >&2
    exit 1
  fi
  echo "== $1 build done (${SECONDS} s) =="
}
trap '[ -z "$build_pid" ] || kill -TERM -- "-$build_pid" 2>/dev/null || true' EXIT

mkdir -p build
# Build folders made by another generator are started afresh.
for dir in build/plain build/sanitize; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
done

echo "== plain build (${SECONDS} s) =="
# A Release build, the code an installation (README) or a packager builds: a test that passes
# at -O2 may fail at -O3. Line tables besides, all a failing test's backtrace needs; they change
# no code.
cmake -S . -B build/plain -G Ninja -DQX_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1" \
  -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g1" >/dev/null
cmake --build build/plain -j "$jobs"

echo "== plain tests, sanitizer build beside them (${SECONDS} s) =="
# clang: one build for the sanitizer tests and the fuzz targets.
CC=clang CXX=clang++ start_build build/sanitize build/sanitize-build.log -DQX_FUZZ=ON
ctest --test-dir build/plain --output-on-failure -j "$jobs"
finish_build sanitizer build/sanitize-build.log

echo "== sanitizer tests (${SECONDS} s) =="
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== fuzz (${SECONDS} s) =="
# The targets run side by side, each from its seeds for a few seconds.
top=$(pwd)
mkdir -p build/sanitize/artifacts
fuzz_one() {  # <name>
  local name=$1
  # New inputs go to the build folder; the committed seeds stay as they are.
  local work=$top/build/sanitize/corpus/$name
  local log=$top/build/sanitize/$name.log
  mkdir -p "$work"
  # Each target runs in a fresh empty folder, which must still be empty afterwards: no target
  # may leave a file behind. -timeout turns a hang into a failure.
  local cwd
  cwd=$(mktemp -d)
  if ! (cd "$cwd" && "$top/build/sanitize/tests/fuzz/${name}_fuzz" -max_total_time=5 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$top/build/sanitize/artifacts/" \
      "$work" "$top/tests/fuzz/corpus/$name") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz target $name failed; the input is in build/sanitize/artifacts/" >&2
    return 1
  fi
  if [ -n "$(ls -A "$cwd")" ]; then
    ls -lA "$cwd" >&2
    echo "fuzz target $name left files in its working folder" >&2
    return 1
  fi
  rmdir "$cwd"
}
names=()
pids=()
for source in tests/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$source" _fuzz.cpp)")
  fuzz_one "${names[-1]}" &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -m1 '^Done' "build/sanitize/${names[$i]}.log")"
  else
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
echo "== all passed in ${SECONDS} s =="
