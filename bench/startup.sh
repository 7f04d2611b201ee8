#!/usr/bin/env bash
# Start-up benchmark: `qx-tools --version` and `qx-tools --status` against their floors,
# bench/minimal_version.c (the same kit work and nothing else) and bench/minimal_status.c (the
# same kit work, the status call and one pass over /proc reading each process's stat and
# cmdline). All run on the stand-in agent in a throwaway product tree inside a private mount
# namespace. Each pair runs in several hyperfine rounds whose order alternates (tool first,
# then floor first), so that drifting machine load hits both alike.
#
# Figures: median wall time over all runs; CPU time (user + system) as the median of the
# rounds' means (hyperfine reports CPU time per round); peak resident memory, the largest
# maximum RSS of a few runs under /usr/bin/time.
# Targets: wall and CPU at most 1.25x the floor for --version and 1.35x for --status, peak RSS
# below 8 MiB for both commands; the tool must need neither libcurl nor log4cplus (the trace
# module beside it loads log4cplus only for a command line that asks for traces).
# Exits 1 when a target is missed. Needs root.
#
# The build is size-optimised (build/bench-size): MinSizeRel, one section per function and
# datum, unused sections dropped and identical functions whose address is never taken folded
# (gold's --icf=safe). The floor already holds about 7.8 MiB (the kit and its libcrypto); the
# kernel maps the executable's code in 64 KiB windows around each page touched, so with a
# default Release build the tool's own 0.8 MiB of code would be resident almost whole.
# Usage: bench/startup.sh [rounds] [runs per round]   (default 10 rounds of 50 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh
source bench/common.sh

rounds=${1:-10}
runs=${2:-50}
install_bench_tools hyperfine jq time
build=build/bench-size
build_bench_tool "$build" -DCMAKE_BUILD_TYPE=MinSizeRel \
    "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -Wl,--gc-sections -Wl,--icf=safe"
for floor in minimal_version minimal_status; do
    cc -O2 -Wall -Ibench "bench/$floor.c" -o "$build/$floor" -ldl -lcrypto
done

tree=$(mktemp -d /tmp/qx-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
tool=$PWD/$build/src/cli/qx-tools

# Linked libraries are loaded (and their initialisers run) by every command.
for library in libcurl liblog4cplus; do
    if readelf -d "$tool" | grep -q "NEEDED.*$library"; then
        echo "qx-tools links $library: every command would pay for loading it" >&2
        exit 1
    fi
done
if [ ! -f "$build/src/cli/libqx-tools-trace.so" ]; then
    echo "the trace module is missing beside qx-tools" >&2
    exit 1
fi

# hyperfine in the product tree, its output dropped and its warning about outliers (expected on
# a busy machine, which the alternating rounds and the medians are for) filtered out.
bench_hyperfine() {
    in_product_tree "$tree" hyperfine -N --style none --warmup 10 --runs "$runs" "$@" \
        2> >(grep -v -e 'Statistical outliers' -e '^ *$' >&2) >/dev/null
}

# run_pair NAME TOOL_COMMAND FLOOR_COMMAND: the rounds of one pair, JSON files in $tree.
run_pair() {
    local name=$1 tool_command=$2 floor_command=$3 round
    for round in $(seq 1 "$rounds"); do
        local first=(--command-name tool "$tool_command") second=(--command-name floor "$floor_command")
        if [ $((round % 2)) -eq 0 ]; then
            local swap=("${first[@]}")
            first=("${second[@]}")
            second=("${swap[@]}")
        fi
        bench_hyperfine --export-json "$tree/$name-$round.json" "${first[@]}" "${second[@]}"
    done
}

# figures NAME COMMAND: "median_wall_s cpu_s" of one command over the rounds of a pair.
figures() {
    jq -rs --arg command "$2" '
        def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                           else (.[length / 2 - 1] + .[length / 2]) / 2 end;
        [.[].results[] | select(.command == $command)] as $results
        | "\([$results[].times[]] | median) \([$results[] | .user + .system] | median)"' \
        "$tree/$1"-*.json
}

# Largest maximum resident set size (KiB) over a few runs.
peak_kib() {
    local peak=0 kib
    for _ in 1 2 3 4 5; do
        kib=$(in_product_tree "$tree" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}

run_pair version "$tool --version" "$PWD/$build/minimal_version"
run_pair status "$tool --status" "$PWD/$build/minimal_status"

failed=0
report() {
    local name=$1 limit=$2 tool_wall tool_cpu floor_wall floor_cpu tool_kib floor_kib
    read -r tool_wall tool_cpu < <(figures "$name" tool)
    read -r floor_wall floor_cpu < <(figures "$name" floor)
    tool_kib=$(peak_kib "$tool" "--$name")
    floor_kib=$(peak_kib "$PWD/$build/minimal_$name")
    awk -v name="$name" -v limit="$limit" -v tw="$tool_wall" -v tc="$tool_cpu" \
        -v fw="$floor_wall" -v fc="$floor_cpu" -v tk="$tool_kib" -v fk="$floor_kib" 'BEGIN {
        wall = tw / fw; cpu = tc / fc
        printf "--%s\n", name
        printf "  qx-tools: wall %.2f ms, CPU %.2f ms, peak RSS %d KiB\n", tw * 1000, tc * 1000, tk
        printf "  floor:    wall %.2f ms, CPU %.2f ms, peak RSS %d KiB\n", fw * 1000, fc * 1000, fk
        printf "  ratios:   wall %.2fx, CPU %.2fx (target <= %.2fx); peak RSS %.1f MiB (target < 8)\n",
               wall, cpu, limit, tk / 1024
        exit (wall <= limit && cpu <= limit && tk < 8192) ? 0 : 1
    }' || failed=1
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds of $runs runs per command"
report version 1.25
report status 1.35

# What linking libcurl would cost every command (it stays loaded by the URL test only).
curl_library=$(ldconfig -p | awk '/libcurl\.so\.4 .*x86-64/ { print $NF; exit }')
if [ -n "$curl_library" ]; then
    bench_hyperfine --export-json "$tree/curl.json" \
        --command-name without-libcurl "env $tool --version" \
        --command-name with-libcurl "env LD_PRELOAD=$curl_library $tool --version"
    jq -r '[.results[] | {(.command): .}] | add
        | "libcurl preloaded: median \(.["with-libcurl"].median * 1000 | . * 100 | round / 100) ms, CPU \((.["with-libcurl"].user + .["with-libcurl"].system) * 1000 | . * 100 | round / 100) ms; without: median \(.["without-libcurl"].median * 1000 | . * 100 | round / 100) ms, CPU \((.["without-libcurl"].user + .["without-libcurl"].system) * 1000 | . * 100 | round / 100) ms"' \
        "$tree/curl.json"
fi
exit "$failed"
