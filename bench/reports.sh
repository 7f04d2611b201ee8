#!/usr/bin/env bash
# Benchmark of `qx-tools --report --showall` relaying a large answer: the stand-in agent answers
# with 100,000 report objects (about 38 MB of compact JSON, members unsorted, non-ASCII paths,
# nested objects, floats) and the tool prints them sorted and indented; `jq .` pretty-prints the
# same text as the yardstick. Both run in one throwaway product tree inside a private mount
# namespace. Targets: median wall time no more than jq's, peak resident memory no more than 3x
# the answer's size. Needs root. Usage: bench/reports.sh [runs]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh
source bench/common.sh

runs=${1:-10}
install_bench_tools hyperfine jq time
build=build/bench
build_bench_tool

tree=$(mktemp -d /tmp/qx-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
tool=$PWD/$build/src/cli/qx-tools
answer=$tree/answer.json

# The answer: what an agent holding 100,000 reports sends, about 380 bytes each.
jq -nc --argjson n 100000 '[range($n) | . as $i | {
  EVENT_ID: (1000000 + $i),
  REPORT_TYPE: (if $i % 3 == 0 then 4 else 2 end),
  DATE: (1700000000 + $i * 37),
  MALWARE_NAME: "Trojan.GenericKD.\($i * 7919 % 1000003)",
  PATH: (if $i % 5 == 0 then "/home/jos\u00e9/T\u00e9l\u00e9chargements/factura_\($i).pdf.exe"
         else "/home/user\($i % 40)/Downloads/setup_\($i)/installer.bin" end),
  ACTION: (["QUARANTINED", "DELETED", "BLOCKED", "RESTORED"][$i % 4]),
  MD5: "\($i * 2654435761 % 4294967296)a3f09c1e\($i * 40503 % 65536)b7d2e4c6f8",
  PROCESS: {PID: (1000 + $i % 30000), PATH: "/usr/lib/firefox/firefox",
            CMDLINE: "firefox \"https://example.test/d?id=\($i)\""},
  RISK: (($i % 1000) / 1000 + 0.0005),
  FILE_SIZE: ($i * 7331 % 50000000),
  RESTORED: ($i % 4 == 3)
}]' >"$answer"
answer_bytes=$(stat -c %s "$answer")
# The stand-in reads the answer file at the request, as an agent's reply arrives.
printf '{"useDefaults": true, "requests": [{"match": {"CMD": "CMD_GET_REPORTS", "OPT": 1},
  "answers": [{"answerFile": "%s"}]}]}\n' "$answer" >"$tree/scenario.json"
export QXDK_SIM_SCENARIO=$tree/scenario.json

# The relay must print the whole list: same document as the answer, members sorted.
in_product_tree "$tree" "$tool" --report --showall >"$tree/printed.json"
if ! cmp -s <(jq -cS . "$tree/printed.json") <(jq -cS . "$answer"); then
    echo "qx-tools printed another document than the answer" >&2
    exit 1
fi

in_product_tree "$tree" hyperfine -N --warmup 1 --runs "$runs" --export-csv "$tree/times.csv" \
    --command-name qx-tools "$tool --report --showall" --command-name jq "jq . $answer"

# Largest maximum resident set size (KiB) over a few runs.
peak_kib() {
    local peak=0 kib
    for _ in 1 2 3; do
        kib=$(in_product_tree "$tree" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}
tool_kib=$(peak_kib "$tool" --report --showall)
jq_kib=$(peak_kib jq . "$answer")

# CSV columns: command, mean, stddev, median, user, system, min, max (seconds).
column_of() { awk -F, -v name="$1" -v col="$2" '$1 == name { printf "%.6f", $col }' "$tree/times.csv"; }
awk -v tm="$(column_of qx-tools 2)" -v tq="$(column_of qx-tools 4)" \
    -v jm="$(column_of jq 2)" -v jqm="$(column_of jq 4)" \
    -v tk="$tool_kib" -v jk="$jq_kib" -v bytes="$answer_bytes" 'BEGIN {
    mib = bytes / 1048576
    toolRatio = tk * 1024 / bytes
    printf "answer: %d bytes (%.1f MiB), 100000 reports\n", bytes, mib
    printf "qx-tools --report --showall: median %.0f ms, mean %.0f ms, peak RSS %.1f MiB (%.2fx the answer)\n", tq * 1000, tm * 1000, tk / 1024, toolRatio
    printf "jq .:                        median %.0f ms, mean %.0f ms, peak RSS %.1f MiB (%.2fx the answer)\n", jqm * 1000, jm * 1000, jk / 1024, jk * 1024 / bytes
    printf "time ratio %.2f (target <= 1.00); memory %.2fx (target <= 3.00)\n", tq / jqm, toolRatio
    exit (tq <= jqm && toolRatio <= 3.0) ? 0 : 1
}'
