#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only when one is missing, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qt5-image-formats-plugins
  libopencv-dev
  libfreeimage3 libfreeimage-dev
  libexif-dev
  zlib1g-dev libpng-dev
  fonts-liberation2
  xvfb libxcb1-dev openbox
  # ss: a test sees a start waiting in the queue of a stopped program
  iproute2
  # the package: CPack's search of the libraries it links, and its checks
  dpkg-dev file desktop-file-utils appstream lintian
)
if [ "${QUORVANE_BENCH:-0}" = 1 ]; then packages+=(libbenchmark-dev); fi
if [ "${QUORVANE_FUZZ:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi
# The FUSE volume test mounts through /dev/fuse, which takes root or a
# machine that lets users mount; it skips where the drivers are missing.
if [ "${QUORVANE_FUSE:-0}" = 1 ]; then packages+=(fuse3 fusefat bindfs dosfstools); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
