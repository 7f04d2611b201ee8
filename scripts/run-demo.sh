#!/usr/bin/env bash
# Builds qx-tools and the stand-in agent, then runs the tool once on a throwaway product
# tree inside a private mount namespace (the host's /etc is never touched). Needs root.
# Usage: scripts/run-demo.sh [qx-tools arguments...]   (default: --status)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/product-tree.sh

scripts/install-deps.sh

build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4 --target qx-tools qxdk tyxcomms_sim >/dev/null

tree=$(mktemp -d /tmp/qx-demo.XXXXXX)
trap 'rm -rf "$tree"' EXIT
make_product_tree "$tree" "$build/agentsim/libqxdk.so"
# The stand-in communications library, for --communications --connectivitytest --type tyxcomms.
cp "$build/agentsim/libtyxcomms.so" "$tree/install/lib/libtyxcomms.so"

[ $# -gt 0 ] || set -- --status
in_product_tree "$tree" "$PWD/$build/src/cli/qx-tools" "$@"
