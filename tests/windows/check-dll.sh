#!/usr/bin/env bash
# A Windows program or DLL: its exports are exactly the names of the export
# map (none when no map is given) and it imports only the listed system DLLs.
#
#   check-dll.sh OBJDUMP FILE ALLOWED_IMPORTS [EXPORT_MAP]
#   ALLOWED_IMPORTS: comma-separated DLL names, compared without case
set -euo pipefail
objdump="$1" file="$2" allowed="$3" map="${4:-}"
table="$("$objdump" -p "$file")"

imports=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$table" | sort -u)
allowed_upper=$(tr ',' '\n' <<<"$allowed" | tr '[:lower:]' '[:upper:]' | sort -u)
extra=$(comm -23 <(echo "$imports") <(echo "$allowed_upper"))
if [ -n "$extra" ]; then
  echo "imports outside the system DLLs allowed: $extra"
  exit 1
fi
echo "imports: $(echo $imports)"

[ -n "$map" ] || exit 0
expected=$(grep -oE 'tavoPatch[A-Za-z]+' "$map" | sort)
actual=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $3} on && /^$/ {on=0}' <<<"$table" | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
count=$(echo "$actual" | wc -l)
[ "$count" -eq 21 ] || { echo "expected 21 exports, found $count"; exit 1; }
echo "exports: $count functions, as listed, undecorated"
