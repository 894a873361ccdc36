#!/usr/bin/env bash
# zanth-update.exe under Wine, called as the Linux program is: the folder
# options' Unix paths become the Windows paths Wine maps them to (Z: is /).
#
#   ZANTH_UPDATE_EXE=... WINEPREFIX=... zanth-update-wine.sh [zanth-update options...]
set -euo pipefail
program="${ZANTH_UPDATE_EXE:?the path of zanth-update.exe}"
export WINEPREFIX="${WINEPREFIX:?the Wine prefix of the Windows tests}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
words=()
while [ $# -gt 0 ]; do
  case "$1" in
  --install-dir | --download-dir)
    words+=("$1" "Z:${2//\//\\}")
    shift 2
    ;;
  *)
    words+=("$1")
    shift
    ;;
  esac
done
# exec: the caller's process id is the Windows program's, so a signal reaches it.
exec /usr/lib/wine/wine64 "$program" "${words[@]}"
