#!/usr/bin/env bash
# Runs every throughput benchmark and prints one table: our figure, the
# reference's from the same run, the ratio, the target, and the CPU time
# (user + system) per GiB of both sides. The download benchmark needs root
# (its token server listens on port 80); without root its row says so.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common/page-reporting.sh"
logs="$(mktemp -d "${TMPDIR:-/tmp}/zanth-bench-all.XXXXXX")"
trap 'rm -rf "$logs"; resume_page_reporting' EXIT
pause_page_reporting

run() {  # NAME SCRIPT [ARGS...]
  local name="$1"
  shift
  echo "== $name" >&2
  bash "$@" >"$logs/$name.log" 2>&1 || echo "   $name failed (exit $?); its output:" >&2
  grep -v '^result|' "$logs/$name.log" | tail -n 8 | sed 's/^/   /' >&2
}

run http "$root/bench/run-http.sh"
run install "$root/bench/run-install.sh"
if [ "$(id -u)" -eq 0 ]; then
  run download "$root/bench/run-download.sh" 3
else
  echo "download: skipped (needs root)" >"$logs/download.log"
fi

printf '\n%s\n' "$(date -u +%Y-%m-%d), $(nproc) processors, $(uname -r)"
printf '| %-40s | %12s | %-18s | %12s | %5s | %-9s | %11s | %11s |\n' \
  benchmark ours reference figure ratio target "CPU ours" "CPU ref."
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..20})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..7})" \
  "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..13})" "$(printf -- '-%.0s' {1..13})"
status=0
for name in http install download; do
  if ! grep -q '^result|' "$logs/$name.log"; then
    printf '| %-40s | %s\n' "$name" "$(tail -n 1 "$logs/$name.log")"
    continue
  fi
  while IFS='|' read -r _ bench ours refname ref ratio target cpu_ours cpu_ref; do
    mark=""
    awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r + 0 < t + 0) }' && { mark=" !"; status=1; }
    printf '| %-40s | %7s MB/s | %-18s | %7s MB/s | %5s | %-9s | %11s | %11s |\n' \
      "$bench" "$ours" "$refname" "$ref" "$ratio" ">= $target$mark" "$cpu_ours" "$cpu_ref"
  done < <(grep '^result|' "$logs/$name.log")
done
echo "(! : below its target)"
exit "$status"
