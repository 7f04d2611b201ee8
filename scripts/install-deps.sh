#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev liblog4cplus-dev libcurl4-openssl-dev
  libgtest-dev libssl-dev clang clang-format libclang-rt-14-dev
  nghttp2-server  # nghttpd, the HTTP/2 server of the URL tests
  util-linux mount
  acl  # setfacl, for the tests of folders opened to other users by an access ACL
  psmisc procps sysvinit-utils  # killall, pkill, pidof: the restart's kills by the tool's name
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
