# The launcher window part of scripts/demo.sh (--gui), sourced by it: the
# reference page served over HTTPS by nginx with a certificate the demo makes
# and its launcher build trusts, zanth-patch-server for the patches, and the
# real ZANTH_Launcher driven with xdotool as a player would: log in, update,
# start the (stand-in) game. Under Xvfb it saves screenshots.

gui_port=8443

# The launcher build of the demo: its live environment and web roots are the
# demo's servers on $address, and it trusts the demo's certificate.
gui_configure() {
  certificate="$build/demo-web-root.pem"
  certificate_key="$build/demo-web-root-key.pem"
  mkdir -p "$build"
  if [ ! -s "$certificate" ] || ! openssl x509 -in "$certificate" -noout -checkend 86400 >/dev/null 2>&1 ||
     ! openssl x509 -in "$certificate" -noout -text | grep -q "IP Address:$address\$"; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 365 -subj "/CN=$address" \
      -addext "subjectAltName=IP:$address" -keyout "$certificate_key" -out "$certificate" 2>/dev/null \
      || fail "openssl could not make the demo's certificate"
  fi
  gui_cmake_options=(
    -DZANTH_LAUNCHER_WEB_ROOT="https://$address:$gui_port/"
    -DZANTH_DEVELOPMENT_WEB_ROOT="https://$address:$gui_port/"
    -DZANTH_WEB_ROOT_CERTIFICATE="$certificate"
    -DZANTH_LIVE_VERSION_CHECK_HOST="$address"
    -DZANTH_LIVE2_VERSION_CHECK_HOST="$address"
  )
}

gui_start_nginx() {
  source "$root/scripts/serve-page.sh"
  serve_page "$root/tools/launcher-page" "$work/nginx" "$address" "$gui_port" "$certificate" "$certificate_key" \
    || fail "nginx did not serve the page"
}

# The display: the user's when there is one, else Xvfb (then screenshots are saved).
gui_display() {
  if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    headless=0
    echo "    on the display $DISPLAY"
    return
  fi
  exec 9< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 10 number <&9 || fail "Xvfb did not start"
  export DISPLAY=":$number"
  headless=1
  shots="$build/screenshots"
  mkdir -p "$shots"
  echo "    no display: Xvfb on $DISPLAY, screenshots in $shots"
}

gui_shot() {  # NAME
  [ "$headless" = 1 ] || return 0
  import -window root "$shots/$1.png" && echo "    screenshot: $shots/$1.png"
}

# The program folder and its sibling game folder, as a player's machine has them.
gui_install() {
  install_root="$work/ZANTH"
  program="$install_root/launcher"
  game_dir="$install_root/game"
  mkdir -p "$program" "$work/home/Documents" "$work/home/.config" "$work/run"
  chmod 700 "$work/run"
  cp "$bin/ZANTH_Launcher" "$bin/libtavoPatch.so" "$program/"
  printf '#!/bin/sh\necho "DumpRelay.exe: $1" >>"%s/dumprelay.log"\n' "$work" >"$program/DumpRelay.exe"
  chmod 755 "$program/DumpRelay.exe"
  cp -a "$work/game/build1" "$game_dir"
  printf '%s' "${versions[0]}" >"$game_dir/zanthgame.ver"
  cp "$build/tools/standin-game/zanth.exe" "$game_dir/zanth.exe"
}

gui_click() {  # X Y (window coordinates)
  xdotool mousemove --sync $((window_x + $1)) $((window_y + $2)) click 1
}

gui_run() {
  step "Starting ZANTH_Launcher (the live environment) with the reference page from https://$address:$gui_port/"
  gui_display
  gui_install
  # The launcher's own home: its Documents folder (downloads, ZANTH.cfg) stays in the demo's folder.
  XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run" \
    ZANTH_STANDIN_RECORD="$work/game-words" "$program/ZANTH_Launcher" $$ 0 - - >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  local window
  window="$(timeout 20 xdotool search --sync --onlyvisible --pid "$launcher_pid" 2>/dev/null | head -n 1)" \
    || fail "the launcher's window did not appear"
  eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/window_/' | tr 'A-Z' 'a-z')"
  echo "    window $window at $window_x,$window_y, ${window_width}x${window_height}"
  sleep 3
  gui_shot 1-page

  step "Logging in on the page and pressing its update button"
  # Places on the reference page (tools/launcher-page), in window coordinates.
  gui_click 910 295 && xdotool type --delay 40 "player1"   # 아이디
  gui_click 910 363 && xdotool type --delay 40 "demo"      # 비밀번호
  gui_click 910 439                                        # 로그인
  sleep 1
  gui_click 763 624                                        # 업데이트
  sleep 1.2
  gui_shot 2-update
  for _ in $(seq 120); do
    [ "$(cat "$game_dir/zanthgame.ver" 2>/dev/null)" = "${versions[3]}" ] && break
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended during the update"
    sleep 0.5
  done
  [ "$(cat "$game_dir/zanthgame.ver")" = "${versions[3]}" ] || fail "the update did not reach ${versions[3]}"
  echo "    zanthgame.ver: ${versions[3]}"
  sleep 2
  gui_shot 3-updated

  step "Comparing the installation with build4 (diff -r)"
  if diff -r -x zanthgame.ver -x zanth.exe "$work/game/build4" "$game_dir"; then
    echo "    identical: the installation now equals build4"
  else
    fail "the installation differs from build4"
  fi

  step "Pressing the page's start button: the launcher asks the page for the token and starts the game"
  gui_click 950 624                                        # 게임 시작
  for _ in $(seq 40); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.25
  done
  kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher did not start the game"
  wait "$launcher_pid" || fail "the launcher ended with status $?"
  launcher_pid=""
  [ -s "$work/game-words" ] || fail "the stand-in game was not started"
  sed 's/^/    /' "$work/game-words"
  echo "    the launcher closed after starting the game"
}
