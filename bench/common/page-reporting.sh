# Sourced by the benchmark scripts. A virtual machine's balloon driver reports
# freed memory to its host in the background ("free page reporting"); on this
# machine that work runs on the first processor, where the library pins its
# installer and download threads, and the pages it hands back must be faulted
# in again by the next writer. Both sides of a benchmark then pay at random.
# While the benchmark runs, only blocks larger than the largest free block are
# reported (none); the previous setting comes back on exit. Needs root and the
# driver; otherwise nothing changes and a line says so.
reporting_knob=/sys/module/page_reporting/parameters/page_reporting_order
reporting_saved=""

pause_page_reporting() {
  if [ ! -w "$reporting_knob" ]; then
    [ -e "$reporting_knob" ] && echo "note: free page reporting stays on (needs root); figures vary more" >&2
    return 0
  fi
  reporting_saved="$(cat "$reporting_knob")"
  # Blocks above the largest order the page allocator has (10 on x86-64).
  if echo 11 >"$reporting_knob" 2>/dev/null; then
    echo "free page reporting paused while measuring (order $reporting_saved -> 11)" >&2
  else
    reporting_saved=""
    echo "note: free page reporting could not be paused; figures vary more" >&2
  fi
}

resume_page_reporting() {
  [ -n "$reporting_saved" ] && echo "$reporting_saved" >"$reporting_knob" 2>/dev/null
  reporting_saved=""
  return 0
}
