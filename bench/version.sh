#!/usr/bin/env bash
# Benchmark of `qx-tools --version` against its floor, bench/minimal_version.c: the same kit
# work (dlopen, DoInitialize with a caller token, the version line, DoUnitialize, dlclose)
# with nothing else. Both run on the stand-in agent in a throwaway product tree inside a
# private mount namespace. Targets: median wall time within 2x of the floor (the median
# resists other work on the machine), peak resident memory below 16 MiB, and no libcurl
# among the tool's needed libraries. It also times the tool with libcurl preloaded, which is
# what linking it would cost every command. Needs root. Usage: bench/version.sh [runs]
# (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh
source bench/common.sh

runs=${1:-300}
install_bench_tools hyperfine time
build=build/bench
build_bench_tool
cc -O2 -Wall bench/minimal_version.c -o "$build/minimal_version" -ldl -lcrypto

tree=$(mktemp -d /tmp/qx-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
tool=$PWD/$build/src/cli/qx-tools
floor=$PWD/$build/minimal_version

# libcurl is loaded only by the URL test that uses it.
if readelf -d "$tool" | grep -q 'NEEDED.*libcurl'; then
    echo "qx-tools links libcurl: every command would pay for loading it" >&2
    exit 1
fi
curl_library=$(ldconfig -p | awk '/libcurl\.so\.4 .*x86-64/ { print $NF; exit }')

# Both libcurl runs go through env, so that they differ by the preload alone.
in_product_tree "$tree" hyperfine -N --warmup 20 --runs "$runs" --export-csv "$tree/times.csv" \
    --command-name qx-tools "$tool --version" --command-name floor "$floor" \
    --command-name without-libcurl "env $tool --version" \
    --command-name with-libcurl "env LD_PRELOAD=$curl_library $tool --version"

# Largest maximum resident set size (KiB) over a few runs.
peak_kib() {
    local peak=0 kib
    for _ in 1 2 3 4 5; do
        kib=$(in_product_tree "$tree" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}
tool_kib=$(peak_kib "$tool" --version)
floor_kib=$(peak_kib "$floor")

# CSV columns: command, mean, stddev, median, user, system, min, max (seconds).
column_of() { awk -F, -v name="$1" -v col="$2" '$1 == name { printf "%.6f", $col }' "$tree/times.csv"; }
awk -v tm="$(column_of qx-tools 2)" -v tq="$(column_of qx-tools 4)" \
    -v fm="$(column_of floor 2)" -v fq="$(column_of floor 4)" \
    -v wo="$(column_of without-libcurl 4)" -v wi="$(column_of with-libcurl 4)" \
    -v wou="$(column_of without-libcurl 5)" -v wos="$(column_of without-libcurl 6)" \
    -v wiu="$(column_of with-libcurl 5)" -v wis="$(column_of with-libcurl 6)" \
    -v tk="$tool_kib" -v fk="$floor_kib" 'BEGIN {
    ratio = tq / fq
    printf "qx-tools --version: median %.2f ms, mean %.2f ms, peak RSS %d KiB\n", tq * 1000, tm * 1000, tk
    printf "floor:              median %.2f ms, mean %.2f ms, peak RSS %d KiB\n", fq * 1000, fm * 1000, fk
    printf "median ratio %.2f (target <= 2.00); peak RSS %.1f MiB (target < 16)\n", ratio, tk / 1024
    printf "libcurl linked in (preloaded): median %.2f ms against %.2f ms without (+%.2f ms)\n", wi * 1000, wo * 1000, (wi - wo) * 1000
    # CPU time suffers less than wall time from other work on the machine.
    printf "libcurl linked in (preloaded): CPU (user + system) %.2f ms against %.2f ms without\n", (wiu + wis) * 1000, (wou + wos) * 1000
    exit (ratio <= 2.0 && tk < 16384) ? 0 : 1
}'
