#!/usr/bin/env bash
# Benchmark of `qx-tools --talveraevents --showall` (through qx-tools-unrestricted, as the
# shipped whitelist refuses the family) over a folder of about 200 MB of event files: eight
# files of lines of the ids 1, 22, 50 and 99 with hashes, paths (some non-ASCII), command
# lines and empty fields. Yardsticks: `cat` of the same files to /dev/null, and `jq .` of the
# JSON document the tool prints for them. The tool streams, so its memory must not grow with
# the folder: peak RSS is measured on one file and on all eight. Targets: at least a tenth of
# cat's rate, at least twice as fast as jq, peak resident memory under 32 MiB. Runs in one
# throwaway product tree inside a private mount namespace. Needs root.
# Usage: bench/events.sh [runs] [megabytes] [readme|id1]   (defaults 5, 200 and readme)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh
source bench/common.sh

runs=${1:-5}
megabytes=${2:-200}
kind=${3:-readme}
install_bench_tools hyperfine jq time
build=build/bench
build_bench_tool
cmake --build "$build" -j 4 --target qx-tools-unrestricted >/dev/null

tree=$(mktemp -d /tmp/qx-bench.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
tool=$PWD/$build/src/cli/qx-tools-unrestricted
events=$tree/events
mkdir -p "$events"

# Eight files of megabytes/8 each, written by awk from a fixed seed. Two kinds: "readme", lines
# of the ids 1 (40 %), 22, 50 and 99; "id1", where a quarter of the events carry the 32 fields
# of id 1 and the rest are shorter events of the ids 22, 40 and 60 (more fields per byte).
for i in 0 1 2 3 4 5 6 7; do
    origin=$(echo edr net dtc mon | cut -d' ' -f$((i % 4 + 1)))
    awk -v seed="$i" -v kind="$kind" -v bytes=$((megabytes * 1000000 / 8)) 'BEGIN {
        srand(seed)
        split("/usr/bin/python3|/opt/app/bin/worker|/home/jos\303\251/T\303\251l\303\251chargements/factura.pdf.exe|C:\\Windows\\System32\\svchost.exe", paths, "|")
        while (written < bytes) {
            md5 = sprintf("%08x%08x%08x%08x", rand() * 4294967295, rand() * 4294967295, rand() * 4294967295, rand() * 4294967295)
            ts = sprintf("%d", 1700000000000 + int(rand() * 1000000000))
            path = paths[int(rand() * 4) + 1]
            k = rand()
            id1 = kind == "id1" ? 0.25 : 0.4
            if (k < id1) {
                line = "1;" int(rand() * 10) ";0;0;" ts ";" ts ";" md5 ";" path ";" int(rand() * 65536) ";" md5 ";" path ";" int(rand() * 65536) ";3;0x20;0x20;ntdll.dll+0x1234|kernel32.dll+0x55;2;\"cmd\" /c start \"x\";12;0;1;Goodware;Allow;2;;0;1;0;0;user" int(rand() * 50) ";10.0.0." int(rand() * 255) ";HOST-" int(rand() * 100) ";admin"
            } else if (kind == "id1") {
                if (k < 0.5) {
                    line = "22;" ts ";" int(rand() * 65536) ";" md5 ";" path ";TCP;" int(rand() * 65536) ";1;192.168.1." int(rand() * 255) ";user;1;0;host;10.1.1.1;443;0;1;2026-12-14 10:00:00;0"
                } else if (k < 0.75) {
                    line = "40;" ts ";" md5 ";" int(rand() * 4294967295) "-" int(rand() * 1000) ";3;" int(rand() * 100)
                } else {
                    line = "60;" ts ";orig " int(rand() * 1000) ";2026-12-14 10:00:00;0"
                }
            } else if (k < 0.7) {
                line = "22;" ts ";" int(rand() * 65536) ";" md5 ";" path ";TCP;" int(rand() * 65536) ";1;192.168.1." int(rand() * 255) ";user;1;0;host;10.1.1.1;443;0;1;2026-12-14 10:00:00;0"
            } else if (k < 0.85) {
                line = "50;" ts ";" md5 ";" path ";" md5 ";" path ";Malware;3;77;1;0;" ts ";1;block;2"
            } else {
                line = "99;" ts ";1.2;3.4;5.6;7;8;" md5 ";b2" md5 ";" path ";0;" md5 ";b2" md5 ";" path ";0;" ts ";cmd line here;1;1234;Block;2;10.0.0.1;PC;orig;user;exe;;;4321;" ts ";30;123456;Malware"
            }
            print line
            written += length(line) + 1
        }
    }' >"$events/templog.${origin}_$i.log_rts"
done
folder_bytes=$(cat "$events"/* | wc -c)
lines=$(cat "$events"/* | wc -l)

# The tool's document: valid JSON holding every line as one event. It is also what jq reads.
printed=$tree/printed.json
in_product_tree "$tree" "$tool" --talveraevents --showall --alternatepath "$events" >"$printed"
printed_events=$(jq '[.[] | length] | add' "$printed")
if [ "$printed_events" != "$lines" ]; then
    echo "qx-tools printed $printed_events events for $lines lines" >&2
    exit 1
fi

echo "load average before the timing: $(cut -d' ' -f1-3 /proc/loadavg)"
in_product_tree "$tree" hyperfine -N --warmup 1 --runs "$runs" --export-csv "$tree/times.csv" \
    --command-name qx-tools "$tool --talveraevents --showall --alternatepath $events" \
    --command-name cat "cat $(echo "$events"/*)" \
    --command-name jq "jq . $printed"

# Largest maximum resident set size (KiB) over a few runs.
peak_kib() {
    local peak=0 kib
    for _ in 1 2 3; do
        kib=$(in_product_tree "$tree" /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$peak"
}
mkdir "$tree/one"
cp "$events/templog.edr_0.log_rts" "$tree/one/"
one_kib=$(peak_kib "$tool" --talveraevents --showall --alternatepath "$tree/one")
all_kib=$(peak_kib "$tool" --talveraevents --showall --alternatepath "$events")

# CSV columns: command, mean, stddev, median, user, system, min, max (seconds).
column_of() { awk -F, -v name="$1" -v col="$2" '$1 == name { printf "%.6f", $col }' "$tree/times.csv"; }
awk -v tq="$(column_of qx-tools 4)" -v tc="$(column_of cat 4)" -v tj="$(column_of jq 4)" \
    -v one="$one_kib" -v all="$all_kib" -v bytes="$folder_bytes" -v lines="$lines" \
    -v printed="$(stat -c %s "$printed")" -v kind="$kind" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    mb = bytes / 1000000
    printf "folder (%s files): %.1f MB in 8 files, %d events; printed document %.1f MB\n", kind, mb, lines, printed / 1000000
    printf "qx-tools --talveraevents --showall: median %.0f ms (%.0f MB/s), peak RSS %.1f MiB (one file: %.1f MiB)\n", tq * 1000, mb / tq, all / 1024, one / 1024
    printf "cat to /dev/null:                   median %.0f ms (%.0f MB/s)\n", tc * 1000, mb / tc
    printf "jq . of the printed document:       median %.0f ms\n", tj * 1000
    printf "load average after the timing: %s\n", load
    printf "rate vs cat %.3f (target >= 0.100); jq time / tool time %.2f (target >= 2.00); peak RSS %.1f MiB (target < 32)\n", tc / tq, tj / tq, all / 1024
    exit (tc / tq >= 0.1 && tj / tq >= 2.0 && all < 32 * 1024) ? 0 : 1
}'
