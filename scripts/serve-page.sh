# serve_page PAGE_SOURCE WORK ADDRESS PORT CERTIFICATE KEY: nginx serving a
# copy of the launcher page folder PAGE_SOURCE over HTTPS on ADDRESS:PORT,
# with its configuration, logs and the copy below WORK; sets nginx_pid and
# returns once the page answers. Sourced by scripts/demo-gui.sh and
# bench/run-launcher.sh.
serve_page() {
  local source="$1" dir="$2" address="$3" port="$4" certificate="$5" key="$6"
  mkdir -p "$dir/temp" "$dir/page"
  cp -a "$source/." "$dir/page/"
  # nginx's workers run as another user: they may pass through the folders and read the page.
  chmod 711 "$dir" "$(dirname "$dir")"
  chmod -R a+rX "$dir/page"
  cat >"$dir/nginx.conf" <<CONF
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events {}
http {
  include /etc/nginx/mime.types;
  access_log $dir/access.log;
  client_body_temp_path $dir/temp;
  proxy_temp_path $dir/temp;
  fastcgi_temp_path $dir/temp;
  uwsgi_temp_path $dir/temp;
  scgi_temp_path $dir/temp;
  server {
    listen $address:$port ssl;
    ssl_certificate $certificate;
    ssl_certificate_key $key;
    root $dir/page;
    index index.html;
    charset utf-8;
    charset_types text/css application/javascript image/svg+xml;
    location / {
      add_header Cache-Control "no-cache";
      try_files \$uri \$uri/ =404;
    }
  }
}
CONF
  nginx -c "$dir/nginx.conf" -p "$dir" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -sf --cacert "$certificate" "https://$address:$port/" -o /dev/null && return 0
    kill -0 "$nginx_pid" 2>/dev/null || { cat "$dir/error.log" >&2; return 1; }
    sleep 0.1
  done
  echo "nginx does not answer on $address:$port" >&2
  return 1
}
