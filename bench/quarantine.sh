#!/usr/bin/env bash
# Benchmark of the quarantine listings over large answers from the stand-in agent.
# 1. `qx-tools --quarantine --all` relaying a listing of 300,000 items (about 50 MB of compact
#    JSON, members unsorted, non-ASCII paths) against `jq .` on the same text. Targets: median
#    wall time no more than jq's, peak resident memory no more than jq's.
# 2. The parse's growth: `--quarantine --notrestored` (through qx-tools-unrestricted, as the
#    shipped whitelist refuses it) parses the whole listing into a document; over 20,000 and
#    80,000 items its CPU time (user + system, steadier than wall time on a busy machine) must
#    grow about 4 times, not 16 (target: at most 6 times).
# 3. Depth: `--quarantine --all` relaying an answer of 511 nested objects, members out of order
#    at every level, with a 16 MiB string at the bottom, against a flat answer of the same size
#    (one object holding the string; jq 1.6 refuses nesting past 256, so the flat answer is
#    the yardstick). Targets: median wall time and peak resident memory no more than 1.5 times
#    the flat answer's.
# 4. Records of members: `--quarantine --all` relaying an object of 3.3 million repeated empty
#    keys (16 MiB) and one of 600,000 members in ascending order, against the same answers
#    parsed whole (`--quarantine --notrestored`). Target: the relay's peak resident memory at
#    most 1.25 times the parse's for each (both hold the answer's text twice: the stand-in's
#    copy and the tool's).
# All run in one throwaway product tree inside a private mount namespace. Needs root.
# Usage: bench/quarantine.sh [runs]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh
source bench/common.sh

runs=${1:-10}
install_bench_tools hyperfine jq time
build=build/bench
build_bench_tool
cmake --build "$build" -j 4 --target qx-tools-unrestricted >/dev/null

tree=$(mktemp -d /tmp/qx-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
tool=$PWD/$build/src/cli/qx-tools
unrestricted=$PWD/$build/src/cli/qx-tools-unrestricted

# listing N FILE: what an agent holding N quarantine items sends, about 170 bytes each.
listing() {
    jq -nc --argjson n "$1" '[range($n) | . as $i | {
      INFODISCARD: "\($i * 2654435761 % 4294967296)-\($i)",
      FUID: "f\($i * 40503 % 65536)c\($i)",
      PATH: (if $i % 5 == 0 then "/home/jos\u00e9/T\u00e9l\u00e9chargements/f_\($i).exe"
             else "/home/user\($i % 40)/Downloads/setup_\($i).bin" end),
      DATE: (1700000000 + $i * 37),
      MALWARE: "Trojan.Gen.\($i * 7919 % 1000003)",
      SIZE: ($i * 7331 % 50000000),
      RESTORED: ($i % 4 == 3)
    }]' >"$2"
}

# The stand-in reads the answer file at the request, as an agent's reply arrives.
use_listing() {
    printf '{"useDefaults": true, "requests": [{"match": {"CMD": "CMD_QUARANTINE", "OPT": 1},
      "answers": [{"answerFile": "%s"}]}]}\n' "$1" >"$tree/scenario.json"
}
export QXDK_SIM_SCENARIO=$tree/scenario.json

# Largest maximum resident set size (KiB) over a few runs.
peak_kib() {
    local peak=0 kib
    for _ in 1 2 3; do
        kib=$(in_product_tree "$tree" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}
# CSV columns: command, mean, stddev, median, user, system, min, max (seconds).
column_of() { awk -F, -v name="$1" -v col="$3" '$1 == name { printf "%.6f", $col }' "$2"; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. --all over 300,000 items against jq.
answer=$tree/answer.json
listing 300000 "$answer"
answer_bytes=$(stat -c %s "$answer")
use_listing "$answer"
in_product_tree "$tree" "$tool" --quarantine --all >"$tree/printed.json"
if ! cmp -s "$tree/printed.json" <(jq -S --indent 2 . "$answer"); then
    echo "qx-tools printed another text than the answer sorted and indented" >&2
    exit 1
fi
in_product_tree "$tree" hyperfine -N --warmup 1 --runs "$runs" --export-csv "$tree/all.csv" \
    --command-name qx-tools "$tool --quarantine --all" --command-name jq "jq . $answer"
tool_kib=$(peak_kib "$tool" --quarantine --all)
jq_kib=$(peak_kib jq . "$answer")

# 2. The parse's growth, each listing parsed whole.
listing 20000 "$tree/small.json"
listing 80000 "$tree/large.json"
for size in small large; do
    use_listing "$tree/$size.json"
    in_product_tree "$tree" hyperfine -N --warmup 1 --runs "$runs" \
        --export-csv "$tree/$size.csv" --command-name "$size" \
        "$unrestricted --quarantine --notrestored"
done

# 3. A deep answer against a flat one of the same size. Each level is {"z":i,"k":...,"a":[i]},
# printed with "a" first and "z" last.
levels=511
string_bytes=$((16 * 1024 * 1024))
jq -nj --argjson n "$levels" --argjson bytes "$string_bytes" '("x" * $bytes) as $s
    | (reduce range($n) as $i (""; . + "{\"z\":\($i),\"k\":")) + "\"" + $s + "\""
      + (reduce range($n) as $i (""; . + ",\"a\":[\($n - 1 - $i)]}"))' >"$tree/deep.json"
# What the tool must print for it, written out level by level.
jq -nj --argjson n "$levels" --argjson bytes "$string_bytes" 'def ind($k): ("  " * $k) // "";
    ("x" * $bytes) as $s
    | (reduce range($n) as $i (""; . + "{\n" + ind($i + 1) + "\"a\": [\n" + ind($i + 2)
        + "\($i)\n" + ind($i + 1) + "],\n" + ind($i + 1) + "\"k\": "))
      + "\"" + $s + "\""
      + (reduce range($n) as $i (""; . + ",\n" + ind($n - $i) + "\"z\": \($n - 1 - $i)\n"
        + ind($n - 1 - $i) + "}")) + "\n"' >"$tree/deep.expected"
deep_bytes=$(stat -c %s "$tree/deep.json")
# {"z":0,"k":"...","a":[0]} is 22 bytes besides the string.
jq -nj --argjson bytes "$((deep_bytes - 22))" '{z: 0, k: ("x" * $bytes), a: [0]}' >"$tree/flat.json"
for shape in deep flat; do
    use_listing "$tree/$shape.json"
    in_product_tree "$tree" "$tool" --quarantine --all >"$tree/printed.json"
    if [ "$shape" = deep ]; then
        expected=$tree/deep.expected
    else
        expected=$tree/flat.expected
        jq -S --indent 2 . "$tree/flat.json" >"$expected"
    fi
    if ! cmp -s "$tree/printed.json" "$expected"; then
        echo "qx-tools printed another text than expected for the $shape answer" >&2
        exit 1
    fi
    in_product_tree "$tree" hyperfine -N --warmup 1 --runs "$runs" \
        --export-csv "$tree/$shape.csv" --command-name "$shape" "$tool --quarantine --all"
    kib=$(peak_kib "$tool" --quarantine --all)
    if [ "$shape" = deep ]; then deep_kib=$kib; else flat_kib=$kib; fi
done

# 4. Objects whose members need no record, relayed and parsed whole.
awk 'BEGIN { printf "{"; for (i = 0; i < 3300000; i++) printf "%s\"\":0", (i ? "," : ""); printf "}" }' \
    >"$tree/repeated.json"
awk 'BEGIN { printf "{"; for (i = 0; i < 600000; i++) printf "%s\"k%07d\":%d", (i ? "," : ""), i, i
    printf "}" }' >"$tree/ordered.json"
for shape in repeated ordered; do
    use_listing "$tree/$shape.json"
    in_product_tree "$tree" "$tool" --quarantine --all >"$tree/printed.json"
    if ! cmp -s "$tree/printed.json" <(jq -S --indent 2 . "$tree/$shape.json"); then
        echo "qx-tools printed another text than expected for the $shape object" >&2
        exit 1
    fi
    relay_kib=$(peak_kib "$tool" --quarantine --all)
    parse_kib=$(peak_kib "$unrestricted" --quarantine --notrestored)
    if [ "$shape" = repeated ]; then
        repeated_relay=$relay_kib repeated_parse=$parse_kib
    else
        ordered_relay=$relay_kib ordered_parse=$parse_kib
    fi
done

cpu_of() { awk -F, -v name="$1" '$1 == name { printf "%.6f", $5 + $6 }' "$2"; }
awk -v tq="$(column_of qx-tools "$tree/all.csv" 4)" -v jqm="$(column_of jq "$tree/all.csv" 4)" \
    -v tc="$(cpu_of qx-tools "$tree/all.csv")" -v jc="$(cpu_of jq "$tree/all.csv")" \
    -v tk="$tool_kib" -v jk="$jq_kib" -v bytes="$answer_bytes" \
    -v small="$(cpu_of small "$tree/small.csv")" -v large="$(cpu_of large "$tree/large.csv")" \
    -v smallWall="$(column_of small "$tree/small.csv" 4)" \
    -v largeWall="$(column_of large "$tree/large.csv" 4)" \
    -v deep="$(column_of deep "$tree/deep.csv" 4)" -v flat="$(column_of flat "$tree/flat.csv" 4)" \
    -v deepCpu="$(cpu_of deep "$tree/deep.csv")" -v flatCpu="$(cpu_of flat "$tree/flat.csv")" \
    -v deepKib="$deep_kib" -v flatKib="$flat_kib" -v deepBytes="$deep_bytes" \
    -v repeatedRelay="$repeated_relay" -v repeatedParse="$repeated_parse" \
    -v orderedRelay="$ordered_relay" -v orderedParse="$ordered_parse" \
    -v repeatedBytes="$(stat -c %s "$tree/repeated.json")" \
    -v orderedBytes="$(stat -c %s "$tree/ordered.json")" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    printf "answer: %d bytes (%.1f MiB), 300000 items\n", bytes, bytes / 1048576
    printf "qx-tools --quarantine --all: median %.0f ms, CPU %.0f ms, peak RSS %.1f MiB\n", tq * 1000, tc * 1000, tk / 1024
    printf "jq .:                        median %.0f ms, CPU %.0f ms, peak RSS %.1f MiB\n", jqm * 1000, jc * 1000, jk / 1024
    printf "time ratio %.2f (target <= 1.00; CPU %.2f); memory ratio %.2f (target <= 1.00)\n", tq / jqm, tc / jc, tk / jk
    printf "--quarantine --notrestored: 20000 items CPU %.0f ms (wall %.0f), 80000 items CPU %.0f ms (wall %.0f): %.2f times (target <= 6)\n", small * 1000, smallWall * 1000, large * 1000, largeWall * 1000, large / small
    printf "deep answer, %d bytes: median %.0f ms, CPU %.0f ms, peak RSS %.1f MiB\n", deepBytes, deep * 1000, deepCpu * 1000, deepKib / 1024
    printf "flat answer, same size: median %.0f ms, CPU %.0f ms, peak RSS %.1f MiB\n", flat * 1000, flatCpu * 1000, flatKib / 1024
    printf "deep / flat: time %.2f (CPU %.2f), memory %.2f (targets <= 1.50)\n", deep / flat, deepCpu / flatCpu, deepKib / flatKib
    printf "3.3 million repeated keys, %d bytes: peak RSS relayed %.1f MiB, parsed %.1f MiB (target: relayed <= 1.25 x parsed)\n", repeatedBytes, repeatedRelay / 1024, repeatedParse / 1024
    printf "600,000 members in order, %d bytes: peak RSS relayed %.1f MiB, parsed %.1f MiB (target: relayed <= 1.25 x parsed)\n", orderedBytes, orderedRelay / 1024, orderedParse / 1024
    printf "load average at the end: %s\n", load
    exit (tq <= jqm && tk <= jk && large / small <= 6 && deep <= 1.5 * flat && deepKib <= 1.5 * flatKib \
          && repeatedRelay <= 1.25 * repeatedParse && orderedRelay <= 1.25 * orderedParse) ? 0 : 1
}'
