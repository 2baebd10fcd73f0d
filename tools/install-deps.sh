#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, once: only missing packages are
# fetched, so a second run costs a second. Needs root (or sudo).
set -eu

packages=(
  # toolchains and build
  cmake ninja-build g++ pkg-config git
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  # the fuzz targets (clang with libFuzzer and its sanitizers) and the format check
  clang-14 libclang-rt-14-dev clang-format-14
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev
  # Linux back-ends
  libavcodec-dev libavutil-dev libx264-dev libx11-dev libxext-dev libxfixes-dev
  libxrandr-dev libxdamage-dev libpulse-dev libavahi-client-dev libfreetype-dev fonts-dejavu-core
  # the Windows build's test host and the services the tests start
  wine64 xvfb x11-xserver-utils xdotool imagemagick ffmpeg
  pulseaudio pulseaudio-utils avahi-daemon avahi-utils dbus iproute2
  # used by the scripts themselves
  procps psmisc util-linux python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
