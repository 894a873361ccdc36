#!/usr/bin/env bash
# Download figure of zanth-update.exe under Wine beside curl's on the same
# file: one patch of a large random file, served by zanth-patch-server (the
# Linux build's) on 127.0.0.61:80; zanth-update.exe with the x86_64
# tavoPatch.dll fetches it through the token request, then `curl -s -o FILE`
# fetches the same signed address. Both transfers are timed from the moment
# the file appears in its folder until it holds every byte (polled every
# 10 ms); the updater is stopped there, before it installs. Sides alternate;
# best and median of the rounds. Needs root (port 80) and the builds of
# `bash scripts/test.sh windows` (build/release and build/win64).
#
#   sudo bash bench/run-download-wine.sh [rounds]      BENCH_BYTES (default 512 MiB)
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "run-download-wine.sh must run as root (port 80)" >&2; exit 1; }
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-3}"
bytes="${BENCH_BYTES:-536870912}"
address=127.0.0.61
native="$root/build/release/tools"
win64="$root/build/win64"
export ZANTH_UPDATE_EXE="$win64/bin/zanth-update.exe" WINEPREFIX="$win64/wine-prefix"
for program in "$native/samplegame/zanth-sample-game" "$native/mkpatch/zanth-mkpatch" \
               "$native/patchserver/zanth-patch-server" "$ZANTH_UPDATE_EXE" "$win64/bin/tavoPatch.dll"; do
  [ -e "$program" ] || { echo "missing $program: run 'bash scripts/test.sh windows' first" >&2; exit 1; }
done

work="$(mktemp -d "${BENCH_TMPDIR:-/tmp}/bench-wine.XXXXXX")"
server_pid="" update_pid=""
cleanup() {
  for pid in "$update_pid" "$server_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 </dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== a patch of one random file of $bytes bytes"
"$native/samplegame/zanth-sample-game" --seed 5 --builds 1 "$work/game" >/dev/null
cp -a "$work/game/build1" "$work/new"
head -c "$bytes" /dev/urandom >"$work/new/movie_big.bin"
mkdir -p "$work/patches"
"$native/mkpatch/zanth-mkpatch" --old "$work/game/build1" --new "$work/new" --out "$work/patches/p1.mdp" \
  --version 2026.12.01.0000.0002 --from 2026.12.01.0000.0001 --publish "$work/repository" >/dev/null
patch_size="$(stat -c %s "$work/repository/p1.mdp")"
echo "   patch: $patch_size bytes"
"$native/patchserver/zanth-patch-server" --repository "$work/repository" --listen "$address:80" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q "on $address:80" "$work/server.log" && break; sleep 0.1; done
WINEPREFIX="$WINEPREFIX" wineserver -p >/dev/null 2>&1 </dev/null || true  # one may already run

now() { date +%s.%N; }
# Seconds from the file's appearance (NAME anywhere below FOLDER) to its last
# byte, while PID runs.
time_file() {  # FOLDER NAME PID
  local folder="$1" name="$2" pid="$3" start="" size file="" alive=1
  while [ "$alive" = 1 ]; do
    # Asked before the size, so a transfer that ends between the two still counts.
    kill -0 "$pid" 2>/dev/null || alive=0
    [ -n "$file" ] || file="$(find "$folder" -name "$name" -type f 2>/dev/null | head -n 1)"
    if [ -z "$start" ] && [ -n "$file" ]; then start="$(now)"; fi
    size="$(stat -c %s "$file" 2>/dev/null || echo 0)"
    if [ -n "$start" ] && [ "$size" -ge "$patch_size" ]; then
      echo "$start $(now)" | awk '{printf "%.3f", $2 - $1}'
      return 0
    fi
    sleep 0.01
  done
  [ -f "$work/update.out" ] && tail -5 "$work/update.out" >&2
  echo "the transfer ended at ${size:-0} of $patch_size bytes" >&2
  return 1
}

ours=() theirs=()
for round in $(seq "$rounds"); do
  rm -rf "$work/install" "$work/downloads" "$work/curl"
  cp -a "$work/game/build1" "$work/install"
  mkdir -p "$work/downloads" "$work/curl"
  sync
  bash "$root/tests/windows/zanth-update-wine.sh" --install-dir "$work/install" --download-dir "$work/downloads" \
    --server "$address" --repository game --current-version 2026.12.01.0000.0001 --no-trace >"$work/update.out" 2>&1 &
  update_pid=$!
  seconds="$(time_file "$work/downloads" p1.mdp "$update_pid")"
  kill -KILL "$update_pid" 2>/dev/null; wait "$update_pid" 2>/dev/null || true
  update_pid=""
  ours+=("$seconds")
  url="http://$address$(grep -o '"GET /patch/[^ "]*' "$work/server.log" | tail -n 1 | cut -d' ' -f2)"
  sync
  curl -s -o "$work/curl/p1.mdp" "$url" &
  curl_pid=$!
  theirs+=("$(time_file "$work/curl" p1.mdp "$curl_pid")")
  wait "$curl_pid" || true
  cmp -s "$work/curl/p1.mdp" "$work/repository/p1.mdp" || { echo "curl's copy differs" >&2; exit 1; }
  printf 'round %d: zanth-update.exe under Wine %s s, curl %s s\n' "$round" "$seconds" "${theirs[-1]}"
done

summary() {  # NAME SECONDS...
  local name="$1"
  shift
  printf '%s\n' "$@" | sort -n | awk -v n="$name" -v b="$patch_size" '
    {t[NR]=$1} END {printf "%s: best %.1f MB/s, median %.1f MB/s\n", n, b/t[1]/1e6, b/t[int((NR+1)/2)]/1e6}'
}
summary "zanth-update.exe (Wine)" "${ours[@]}"
summary "curl" "${theirs[@]}"
