#!/usr/bin/env bash
# Installs what is missing, builds the presets (linux, linux-asan, linux-tsan, windows) and
# the run command's optimised build (tools/run.sh --version, preset linux-release), and
# runs every test: the Linux suites natively, the sanitizer builds, and the Windows build's
# suites under Wine on an Xvfb display that this script starts and ends. The thread
# sanitizer's preset builds and runs only the suites whose code runs threads (its build
# is slow), with no suppressions. It leaves out one case (its GTEST_FILTER): the 2560x1440
# X11 picture, whose check that a change goes out before the 0.5 s idle repeat is a wall-
# clock bound that the instrumented conversion of that size misses; the plain and the ASan
# builds run it. The windows preset's package target makes the (unsigned) release, whose
# files and installer the windows tests check. Then the fuzz targets are built and each runs
# for a short bounded time, and the layout of the sources is checked.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh --tests

jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=$jobs
export CTEST_OUTPUT_ON_FAILURE=1

# One Xvfb for the Windows tests, and a Wine prefix of our own for this run (so a stale
# prefix from elsewhere cannot decide the result). Both end with this script.
work=$(mktemp -d /tmp/quorven-test.XXXXXX)
xvfb_pid=""
finish() {
  status=$?
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  for prefix in "$work"/quorven-wine-*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  for f in "$work"/quorven-wine-*.xvfb; do
    [ -f "$f" ] && kill "$(cut -d' ' -f1 "$f")" 2>/dev/null || true
  done
  rm -rf "$work"
  exit $status
}
trap finish EXIT
export XDG_CACHE_HOME=$work  # the Wine prefixes of tools/wine-run.sh go here

fifo="$work/display"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$fifo"
export QV_TEST_DISPLAY=":$number"

step() { echo; echo "=== $*"; }

for preset in linux linux-asan linux-tsan windows; do
  step "configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
step "package: the Windows release in build/windows/package/, which the windows tests check and install"
cmake --build --preset windows --target package

step "run command: tools/run.sh builds the optimised program (linux-release), which starts"
version=$(tools/run.sh --version)
echo "$version"
[[ "$version" == "QUORVEN Link "* ]]
step "tests: linux"
ctest --preset linux
step "tests: linux-asan"
ctest --preset linux-asan
step "tests: linux-tsan (the threaded suites)"
ctest --preset linux-tsan
step "tests: windows (under Wine)"
DISPLAY=$QV_TEST_DISPLAY tools/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true  # make the prefix once
DISPLAY=$QV_TEST_DISPLAY ctest --preset windows
step "fuzz: build, and run each target for a bounded time"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz
step "format: every source file as .clang-format says"
tools/check-format.sh
