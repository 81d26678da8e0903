#!/usr/bin/env bash
# "Open tracefile..." on a big trace file, beside lnav on the same file in the same run: generates a trace
# file of LINES lines (default 3,000,000, about 140 bytes a line: some 400 MiB in UTF-8, as the console writes
# them), opens it with the console's window offscreen (build/bench/bench_trace_file_open: the menu command's
# own code path) and loads it with lnav headless (`lnav -n`, as bench/trace_throughput.sh runs it). Prints
# time, peak memory and the longest event-loop stall, the ratios console/lnav and the targets: faster than
# lnav, peak memory below lnav's, stall <= 100 ms. A miss does not fail the script. lnav and GNU time are
# installed when missing and possible; otherwise lnav's figures are skipped with a note. Each figure is the
# best of RUNS runs (default 3; peak memory the highest).
# Usage: [RUNS=N] bench/trace_file_open.sh [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-3000000}
runs=${RUNS:-3}
[ -f build/build.ninja ] || ./setup.sh build >/dev/null # packages and a configured build tree
cmake --build build --target bench_trace_file_open >/dev/null
bench=$PWD/build/bench/bench_trace_file_open

. bench/bench-common.sh
install_tools

# On the disk, not in a tmpfs: the file and the display's own text file hold gigabytes.
cache=${XDG_CACHE_HOME:-$HOME/.cache}
mkdir -p "$cache"
work=$(mktemp -d "$cache/zenq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
lnav_home=$work/home # lnav keeps its state there
mkdir -p "$lnav_home"
file=$work/trace.txt
"$bench" --generate "$file" "$lines" 2>"$work/generate.err" || { cat "$work/generate.err"; exit 1; }
size=$(stat -c %s "$file")

fmt() { python3 -c "print(f'{$1:,.${2:-0}f}')"; }
verdict() { # verdict VALUE OP TARGET
  if python3 -c "import sys; sys.exit(0 if ($1) $2 ($3) else 1)"; then echo "met"; else echo "MISSED"; fi
}
field() { sed -n "s/^$1 //p" "$2"; }

echo "== open a trace file of $(fmt "$lines") lines, $(fmt "$size / 1048576") MiB (UTF-8, CR LF)"
seconds=""; stall=""; peak=""; cleared=""; before=""
for run in $(seq 1 "$runs"); do
  sync
  # Qt's notes on the offscreen platform go to a file; what the console says goes out if the open fails.
  "$bench" "$file" > "$work/console.out" 2>"$work/console.err" || { cat "$work/console.err"; exit 1; }
  [ "$run" -eq 1 ] && grep '^  ' "$work/console.out"
  s=$(field seconds "$work/console.out"); t=$(field stall_ms "$work/console.out"); p=$(field peak_mib "$work/console.out")
  seconds=$(python3 -c "print($s if '$seconds' == '' else min($s, $seconds))")
  stall=$(python3 -c "print($t if '$stall' == '' else min($t, $stall))")
  peak=$(python3 -c "print($p if '$peak' == '' else max($p, $peak))")
  cleared=$(field cleared_mib "$work/console.out"); before=$(field before_mib "$work/console.out")
done

lnav_seconds=""; lnav_peak=""
if command -v lnav >/dev/null && [ -x /usr/bin/time ]; then
  for run in $(seq 1 "$runs"); do
    sync
    # lnav loads and indexes the file, then writes nothing (:write-raw-to takes only marked lines).
    HOME=$lnav_home /usr/bin/time -f '%e %M' -o "$work/lnav.time" \
      lnav -n -c ':write-raw-to /dev/null' "$file" >/dev/null 2>&1 || true
    read -r e m < <(tail -n 1 "$work/lnav.time")
    lnav_seconds=$(python3 -c "print($e if '$lnav_seconds' == '' else min($e, $lnav_seconds))")
    lnav_peak=$(python3 -c "print($m / 1024 if '$lnav_peak' == '' else max($m / 1024, $lnav_peak))")
  done
else
  echo "lnav: not installed, its figures and the ratios are skipped"
fi

printf '%-32s %12s %12s %10s   %s\n' "" "console" "lnav" "ratio" "target"
row() { # row LABEL CONSOLE LNAV DECIMALS TARGET-TEXT TARGET-CHECK
  local ratio="" lnav_text="n/a"
  if [ -n "$3" ]; then
    lnav_text=$(fmt "$3" "$4")
    ratio=$(python3 -c "print(f'{$2 / $3:.2f}')")
  fi
  printf '%-32s %12s %12s %10s   %s: %s\n' "$1" "$(fmt "$2" "$4")" "$lnav_text" "$ratio" "$5" "$6"
}
if [ -n "$lnav_seconds" ]; then
  row "time to open (s)" "$seconds" "$lnav_seconds" 2 "faster than lnav (ratio < 1)" "$(verdict "$seconds" '<' "$lnav_seconds")"
  row "peak memory (MiB)" "$peak" "$lnav_peak" 0 "below lnav's (ratio < 1)" "$(verdict "$peak" '<' "$lnav_peak")"
else
  row "time to open (s)" "$seconds" "" 2 "faster than lnav" "no anchor"
  row "peak memory (MiB)" "$peak" "" 0 "below lnav's" "no anchor"
fi
row "longest event-loop stall (ms)" "$stall" "" 0 "<= 100 ms" "$(verdict "$stall" '<=' 100)"
printf '%-32s %12s   (%s MiB before the open)\n' "resident after Clear display" "$(fmt "$cleared") MiB" "$(fmt "$before")"
