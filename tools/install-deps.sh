#!/usr/bin/env bash
# Installs, on Debian 12, what building and running the Linux program needs; with --tests
# also what the test suites, the Windows cross build, the fuzz targets and the benchmarks
# add. Only missing packages are fetched, so a second run costs a second. Needs root (or
# sudo).
#   tools/install-deps.sh           build and run (tools/run.sh)
#   tools/install-deps.sh --tests   build, run and test (tools/test-all.sh)
set -eu

# Building and running the program and the stand-in phone (quorven-receiver). The sound
# server and the display are the desktop's own: none is installed here, as a PulseAudio
# package would displace a desktop's PipeWire. The DNS-SD daemon is what lets a phone find
# the PC without typing its address.
run_packages=(
  cmake ninja-build g++ pkg-config
  libavcodec-dev libavformat-dev libavutil-dev libx11-dev libxext-dev libxfixes-dev libxrandr-dev
  libxdamage-dev libxss-dev libpulse-dev libavahi-client-dev libfreetype-dev fonts-dejavu-core
  # capture on a Wayland desktop: PipeWire's stream and the portal's D-Bus (sd-bus)
  libpipewire-0.3-dev libspa-0.2-dev libsystemd-dev
  avahi-daemon
)

# What the tests add.
test_packages=(
  git
  # the Windows cross build
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  # the Windows release made from it (the package target): the installer (wixl), reading it
  # back (msitools), signing (osslsigncode; openssl makes the tests' throwaway certificate)
  wixl msitools osslsigncode openssl
  # the fuzz targets (clang with libFuzzer and its sanitizers) and the format check
  clang-14 libclang-rt-14-dev clang-format-14
  # test and benchmark libraries
  googletest libgtest-dev libgmock-dev libbenchmark-dev libyuv-dev libx264-dev
  # the Windows build's test host (wine puts the `wine` command a user types on PATH) and the
  # services and tools the tests start
  wine64 wine xvfb x11-xserver-utils xdotool imagemagick ffmpeg
  pulseaudio pulseaudio-utils avahi-utils dbus iproute2
  # the headless Wayland desktop of the capture tests (tests/video/wayland/wayland_stack.sh)
  sway swaybg xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber
  pipewire-pulse libglib2.0-bin
  # used by the test scripts themselves
  procps psmisc util-linux python3
  # the picture-quality tests and the comparison benchmark (its GStreamer peer)
  python3-numpy gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-pulseaudio
)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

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
