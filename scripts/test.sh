#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test: a normal build, an
# address + undefined-behaviour sanitizer build and a thread-sanitizer build
# of the threaded tests, then the Windows cross-builds: x86_64 with its tests
# under Wine, i686 with the checks of its DLL. With CI=true warnings are errors.
#
#   scripts/test.sh            everything
#   scripts/test.sh quick      the normal build only
#   scripts/test.sh windows    the normal build's programs and the Windows builds
#
# The full run ends with a short run of every fuzz target (fuzz/run-*.sh).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode="${1:-all}"
if [ "$mode" = "quick" ]; then
  bash scripts/install-deps.sh
else
  bash scripts/install-deps.sh windows
fi

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs="$(nproc)"

build_and_test() {  # dir sanitizer [ctest args...]
  local dir="$1" sanitize="$2"
  shift 2
  echo "== build $dir (sanitizer: ${sanitize:-none})"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANTH_WERROR="$werror" -DZANTH_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== test $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

# The Windows builds. Wine's server for the tests' prefix, and the prefix's
# own background programs, run for the whole ctest run: started apart with
# their output away from ctest's pipes (one that a test started would hold
# them open and hang the run), and ended after.
windows_builds() {
  local win64=build/win64 win32=build/win32
  local prefix="$root/$win64/wine-prefix"
  echo "== build $win64 (Windows x86_64)"
  cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTH_WERROR="$werror" -DZANTH_NATIVE_BUILD="$root/build/release" >/dev/null
  cmake --build "$win64" -j "$jobs"
  echo "== test $win64 under Wine"
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" wineserver -p >/dev/null 2>&1 </dev/null
  WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null
  local rc=0
  (cd "$win64" && ctest --output-on-failure -j "$jobs" --timeout 600) || rc=$?
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 </dev/null || true
  [ "$rc" = 0 ] || return "$rc"
  echo "== build $win32 (Windows i686: the DLL, checked without running)"
  cmake -S . -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTH_WERROR="$werror" -DBUILD_TESTING=ON >/dev/null
  cmake --build "$win32" -j "$jobs" --target tavoPatch zanth-update
  (cd "$win32" && ctest --output-on-failure)
}

if [ "$mode" = "windows" ]; then
  echo "== build build/release (the Linux programs the Wine end-to-end cases run)"
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTH_WERROR="$werror" >/dev/null
  cmake --build build/release -j "$jobs" --target zanth-sample-game zanth-mkpatch zanth-patch-server \
    zanth_loopback_tls_server
  windows_builds
  echo "== Windows builds passed"
  exit 0
fi

build_and_test build/release ""
if [ "$mode" != "quick" ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test build/asan address -LE 'nosan|window'
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt" \
    build_and_test build/tsan thread -L threads
  windows_builds
fi
if [ "$mode" != "quick" ]; then
  for runner in fuzz/run-*.sh; do
    [ -e "$runner" ] || continue
    echo "== fuzz $runner"
    bash "$runner"
  done
fi
echo "== all tests passed"
