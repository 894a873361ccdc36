#!/usr/bin/env bash
# Launcher start-up benchmark: ZANTH_Launcher against a minimal WebKitGTK
# program, both loading the reference launcher page from nginx over HTTPS on
# loopback, under Xvfb. Optional argument: rounds (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build/bench-launcher}"
address=127.0.0.75
port=8475
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_launcher | tail -n 1
certificate="$build/bench/launcher/web-root.pem"

work="$(mktemp -d "${TMPDIR:-/tmp}/zanth-bench-page.XXXXXX")"
nginx_pid=""
cleanup() {
  [ -z "$nginx_pid" ] || { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/serve-page.sh"
serve_page "$root/tools/launcher-page" "$work/nginx" "$address" "$port" "$certificate" \
  "$build/bench/launcher/web-root-key.pem"
"$build/bench/launcher/bench_launcher" "https://$address:$port/" "$certificate" "$address" "${1:-5}"
