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

# build_bench_tool [BUILD_DIR [CMAKE_ARGS...]]: a build of qx-tools (with its trace module) and
# the stand-in kit, by default a Release build in build/bench.
build_bench_tool() {
    local build=build/bench
    if [ $# -gt 0 ]; then
        build=$1
        shift
    fi
    if [ $# -eq 0 ]; then
        set -- -DCMAKE_BUILD_TYPE=Release
    fi
    cmake -S . -B "$build" -DQX_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" -j 4 --target qx-tools qxdk >/dev/null
}
