#!/usr/bin/env bash
# The long fuzzing run: every target of tests/fuzz for a few minutes each (FUZZ_SECONDS,
# default 300), from its committed seeds plus the corpus kept in build/sanitize/corpus/<name>
# from earlier runs, each in a fresh empty folder that must stay empty. Prints per target the
# runs made, the coverage reached and the findings; inputs that fail are kept in
# build/sanitize/artifacts/. Exit status 1 when any target found something.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-300}
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

CC=clang CXX=clang++ cmake -S . -B build/sanitize -DQX_FUZZ=ON >/dev/null || exit 1
cmake --build build/sanitize -j "$jobs" --target qx_fuzz_targets || exit 1
top=$(pwd)
mkdir -p build/sanitize/artifacts
failed=0
printf '%-18s %12s %8s %8s %8s  %s\n' target runs "cov" features corpus findings
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  work=$top/build/sanitize/corpus/$name
  log=$top/build/sanitize/$name.long.log
  mkdir -p "$work"
  cwd=$(mktemp -d)
  (cd "$cwd" && "$top/build/sanitize/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$top/build/sanitize/artifacts/$name-" "$work" "$top/tests/fuzz/corpus/$name") \
      >"$log" 2>&1
  status=$?
  findings=none
  if [ $status -ne 0 ]; then
    findings="failed (status $status), see $log"
    failed=1
  fi
  if [ -n "$(ls -A "$cwd")" ]; then
    findings="$findings; left files in its working folder"
    failed=1
  fi
  rm -rf "$cwd"
  runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-18s %12s %8s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
      "${corpus:-?}" "$findings"
done
exit $failed
