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
mkdir -p "$work/page" "$work/temp"
cp -a "$root/tools/launcher-page/." "$work/page/"
chmod 711 "$work"
chmod -R a+rX "$work/page"
cat >"$work/nginx.conf" <<CONF
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path $work/temp;
  proxy_temp_path $work/temp;
  fastcgi_temp_path $work/temp;
  uwsgi_temp_path $work/temp;
  scgi_temp_path $work/temp;
  server {
    listen $address:$port ssl;
    ssl_certificate $certificate;
    ssl_certificate_key $build/bench/launcher/web-root-key.pem;
    root $work/page;
    index index.html;
    location / { add_header Cache-Control "no-cache"; try_files \$uri \$uri/ =404; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf --cacert "$certificate" "https://$address:$port/" -o /dev/null && break
  sleep 0.1
done
"$build/bench/launcher/bench_launcher" "https://$address:$port/" "$certificate" "$address" "${1:-5}"
