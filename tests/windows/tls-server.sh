#!/usr/bin/env bash
# Starts or stops the Linux side's HTTPS test server for the Windows tests.
#
#   tls-server.sh start SERVER ADDRESS PORT PIDFILE
#   tls-server.sh stop PIDFILE
set -euo pipefail
case "$1" in
start)
  server="$2" address="$3" port="$4" pidfile="$5"
  log="$pidfile.log"
  "$server" "$address" "$port" >"$log" 2>&1 </dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 100); do
    grep -q listening "$log" && exit 0
    kill -0 "$(cat "$pidfile")" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.05
  done
  echo "the HTTPS test server did not start"
  exit 1
  ;;
stop)
  pidfile="$2"
  [ -e "$pidfile" ] || exit 0
  kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
  rm -f "$pidfile"
  ;;
esac
