# Shell helpers (source this file) shared by the benchmark scripts.

# install_bench_tools COMMAND...: the project's dependencies, then the Debian packages of the
# named commands that are missing ("time" stands for /usr/bin/time).
install_bench_tools() {
    scripts/install-deps.sh
    local missing=() tool
    for tool in "$@"; do
        if [ "$tool" = time ]; then
            [ -x /usr/bin/time ] || missing+=(time)
        else
            command -v "$tool" >/dev/null || missing+=("$tool")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}

# build_bench_tool: a Release build of qx-tools and the stand-in kit in build/bench.
build_bench_tool() {
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF >/dev/null
    cmake --build build/bench -j 4 --target qx-tools qxdk >/dev/null
}
