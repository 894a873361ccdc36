#!/bin/sh
# Stand-in crash sender: records how it was started (argument count, working
# directory, the argument and the size of the file it names) in the file
# DUMPRELAY_LOG names, whole or not at all.
log="${DUMPRELAY_LOG:?}"
{
    echo "argc=$#"
    echo "cwd=$(pwd)"
    echo "arg=$1"
    echo "size=$(wc -c < "$1")"
} > "$log.tmp" && mv "$log.tmp" "$log"
