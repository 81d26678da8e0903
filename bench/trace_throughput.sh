#!/usr/bin/env bash
# Trace throughput of the headless console, side by side with lnav and iconv on the same file:
#  1. one hand-over batch of LINES trace lines of about 100 characters in each encoding (UTF-8 without and
#     with a byte-order mark, UTF-16), taken up by `zenq-console --headless --once --plain` with standard
#     output to /dev/null: lines/s and peak memory, against `lnav -n` and `iconv` on the UTF-8 file;
#  2. the same for a batch five times as large (peak memory must not grow with it);
#  3. end to end: WRITERS writer processes and a running console at the same time, into its trace file.
# Prints every figure beside its target and whether it is met; a miss does not fail the script. lnav and
# GNU time are installed when missing and possible; otherwise their figures are skipped with a note.
# Each console figure is the best of RUNS runs (default 3).
# Usage: [RUNS=N] bench/trace_throughput.sh [LINES] [WRITERS]
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-1000000}
writers=${2:-4}
./setup.sh build >/dev/null
zenq=$PWD/build/src/app/zenq
console=$PWD/build/src/app/zenq-console

. bench/bench-common.sh
install_tools

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export ZENQ_ROOT=$work/root ZENQ_RUNTIME_DIR=$work/runtime ZENQ_SYSTEM_DRIVE=$work/drive XDG_CONFIG_HOME=$work/config
export HOME=$work/home # lnav keeps its state there
mkdir -p "$ZENQ_ROOT/Applications/Bin" "$ZENQ_ROOT/Trace/Applications" "$ZENQ_ROOT/Trace/Framework" \
  "$ZENQ_SYSTEM_DRIVE" "$HOME"
# The framework's usual trace settings: date, time, module and process id in every line.
settings() { # tracing format: 0 UTF-16 hand-over, 2 UTF-8 (a file without a mark is UTF-8)
  cat > "$ZENQ_ROOT/Applications/Bin/ZenqApplications.Zenqc" <<XML
<Zenq>
   <TraceSettingsWithDate Value="1"/>
   <TraceSettingsWithTime Value="1"/>
   <TraceSettingsWithModuleName Value="1"/>
   <TraceSettingsWithProcessID Value="1"/>
   <TracingFormat Value="$1"/>
</Zenq>
XML
}
handover=$("$zenq" paths | sed -n 's/^HANDOVER_0=//p')
tracefile=$("$zenq" paths | sed -n 's/^TRACEFILE_0=//p')

now() { date +%s.%N; }
fmt() { python3 -c "print(f'{$1:,.0f}')"; }
verdict() { # verdict VALUE OP TARGET
  if python3 -c "import sys; sys.exit(0 if ($1) $2 ($3) else 1)"; then echo "met"; else echo "MISSED"; fi
}
report_rate() { # report_rate LABEL LINES/S
  printf '%-46s %14s lines/s   target >= 2,000,000: %s\n' "$1" "$(fmt "$2")" "$(verdict "$2" '>=' 2000000)"
}
report_memory() { # report_memory LABEL KIB
  local mib=$(( $2 / 1024 ))
  printf '%-46s %10s MiB peak      target < 100 MB:     %s\n' "$1" "$mib" "$(verdict "$2 * 1024" '<' 100000000)"
}

# Hands FILE over and runs the console on it, RUNS times (the machine is shared: the best run is the
# figure); sets elapsed (s, best run) and peak (KiB, highest run; empty without GNU time).
run_console() { # run_console FILE
  local t0 t1 run
  elapsed=""
  peak=""
  for run in $(seq 1 "$runs"); do
    hand_over "$1"
    rm -f "$tracefile" "$work/rss"
    t0=$(now)
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f '%M' -o "$work/rss" "$console" --headless --once --plain >/dev/null
    else
      "$console" --headless --once --plain >/dev/null
    fi
    t1=$(now)
    elapsed=$(python3 -c "t = $t1 - $t0; print(t if '$elapsed' == '' else min(t, float('0$elapsed')))")
    if [ -f "$work/rss" ]; then
      peak=$(python3 -c "print(max($(tail -n 1 "$work/rss"), int('0$peak')))")
    fi
  done
}
hand_over() { # hand_over FILE: the file's bytes unchanged as one batch
  rm -f "$handover"
  "$zenq" trace --raw --location 0 < "$1"
}
runs=${RUNS:-3}

# The batch: LINES lines written the way framework programs write them, in UTF-8 with a mark.
settings 2
rm -f "$handover"
"$zenq" load "$lines" --length 50 --batch 10000 --writer W1 --location 0 --encoding utf8
mv "$handover" "$work/utf8bom.txt"
tail -c +4 "$work/utf8bom.txt" > "$work/utf8.txt"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/utf8.txt"; } > "$work/utf16.txt"
echo "== 1. one batch of $(fmt "$lines") lines of about $(( $(stat -c %s "$work/utf8.txt") / lines )) bytes (UTF-8)"
console_utf8=0
for encoding in utf8 utf8bom utf16; do
  case $encoding in
    utf8) label="UTF-8 without mark" ;;
    utf8bom) label="UTF-8 with mark" ;;
    utf16) label="UTF-16" ;;
  esac
  run_console "$work/$encoding.txt"
  rate=$(python3 -c "print($lines / $elapsed)")
  [ "$encoding" = utf8 ] && console_utf8=$rate
  report_rate "console --once, $label ($(( $(stat -c %s "$work/$encoding.txt") / 1048576 )) MiB)" "$rate"
  [ -n "$peak" ] && report_memory "  peak memory" "$peak"
  received=$(stat -c %s "$tracefile" 2>/dev/null || echo 0)
  [ "$received" -gt 0 ] || echo "  WARNING: the trace file received nothing"
done

if command -v lnav >/dev/null; then
  # The anchor as given: lnav 0.11 loads and indexes the file, then writes nothing (:write-raw-to takes
  # only marked lines; a format file that makes it read trace lines as log messages leaves its time as it
  # is), so this is its load time alone and the stricter anchor; the ratio is taken against it.
  t0=$(now); lnav -n -c ':write-raw-to /dev/null' "$work/utf8.txt" >/dev/null 2>&1 || true; t1=$(now)
  lnav_rate=$(python3 -c "print($lines / ($t1 - $t0))")
  printf '%-46s %14s lines/s\n' "lnav -n :write-raw-to (loads only), UTF-8 file" "$(fmt "$lnav_rate")"
  # lnav writing every line (its text view) for comparison.
  t0=$(now); lnav -n -c ":write-view-to $work/lnav.out" "$work/utf8.txt" >/dev/null 2>&1 || true; t1=$(now)
  written=$(wc -l < "$work/lnav.out" 2>/dev/null || echo 0)
  rm -f "$work/lnav.out"
  printf '%-46s %14s lines/s\n' "lnav -n :write-view-to, UTF-8 file" "$(fmt "$(python3 -c "print($lines / ($t1 - $t0))")")"
  [ "$written" -eq "$lines" ] || echo "  WARNING: lnav wrote $written of $lines lines"
  ratio=$(python3 -c "print($console_utf8 / $lnav_rate)")
  printf '%-46s %14.2f           target >= 3:         %s\n' "ratio console/lnav (UTF-8 without mark)" "$ratio" \
    "$(verdict "$ratio" '>=' 3)"
else
  echo "lnav: not installed, its figure and the ratio are skipped"
fi
t0=$(now); iconv -f utf-8 -t utf-16 "$work/utf8.txt" >/dev/null; t1=$(now)
iconv_rate=$(python3 -c "print($lines / ($t1 - $t0))")
printf '%-46s %14s lines/s\n' "iconv -f utf-8 -t utf-16, UTF-8 file" "$(fmt "$iconv_rate")"
# The console decodes as much as iconv does and writes the trace file besides: iconv alone is its ceiling.
if [ -n "${lnav_rate:-}" ] && python3 -c "import sys; sys.exit(0 if 3 * $lnav_rate > $iconv_rate else 1)"; then
  echo "  note: 3 x lnav's rate ($(fmt "3 * $lnav_rate") lines/s) is above iconv's conversion alone"
fi

echo "== 2. one batch of $(fmt $((lines * 5))) lines (UTF-8 without mark)"
for _ in 1 2 3 4 5; do cat "$work/utf8.txt"; done > "$work/utf8x5.txt"
rm -f "$work/utf8bom.txt" "$work/utf16.txt"
run_console "$work/utf8x5.txt"
rm -f "$work/utf8x5.txt"
report_rate "console --once, $(fmt $((lines * 5))) lines" "$(python3 -c "print($lines * 5 / $elapsed)")"
if [ -n "$peak" ]; then report_memory "  peak memory" "$peak"; else echo "peak memory: GNU time missing, skipped"; fi

# 3. End to end: writers and a running console at the same time; done when the trace file ends with a
# marker line sent after the last writer.
settings 0
per_writer=$((lines / writers))
lines=$((per_writer * writers))
echo "== 3. end to end: $(fmt "$lines") lines from $writers writer processes (UTF-16 hand-over)"
write_load() { # all writers at once, each under the trace lock in blocks of 1000 lines
  local pids=()
  for w in $(seq 1 "$writers"); do
    "$zenq" load "$per_writer" --length 50 --batch 1000 --writer "W$w" --location 0 &
    pids+=($!)
  done
  wait "${pids[@]}"
}
end_to_end() { # sets end_rate: lines/s of one run
  rm -f "$tracefile" "$handover" "$work/ready" "$work/end"
  "$console" --headless >/dev/null 2>"$work/console.err" &
  console_pid=$!
  while [ -z "$(ls "$ZENQ_RUNTIME_DIR/windows/TZenqConsole_MainForm" 2>/dev/null)" ]; do sleep 0.05; done
  # One waiting process, started before the clock, reads the file's end every few milliseconds (a pipeline
  # of four processes every 10 ms took a good part of a core from the console it measures). The end is the
  # trace file's last change once it holds the marker, so neither its start nor its polling is counted.
  python3 - "$tracefile" "$work/ready" > "$work/end" <<'PY' &
import os, sys, time
marker = "END-OF-BENCHMARK".encode("utf-16-le")
open(sys.argv[2], "w").close()
while True:
    try:
        with open(sys.argv[1], "rb") as f:
            info = os.fstat(f.fileno())
            f.seek(max(0, info.st_size - 200))
            if marker in f.read():
                print(os.fstat(f.fileno()).st_mtime_ns / 1e9)
                break
    except FileNotFoundError:
        pass
    time.sleep(0.005)
PY
  watcher_pid=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  t0=$(now)
  write_load
  "$zenq" trace --location 0 "END-OF-BENCHMARK"
  wait "$watcher_pid"
  t1=$(cat "$work/end")
  kill -TERM "$console_pid"; wait "$console_pid" || true
  end_rate=$(python3 -c "print($lines / ($t1 - $t0))")
}
best_rate=0
for _ in $(seq 1 "$runs"); do # the best of RUNS, as above
  end_to_end
  best_rate=$(python3 -c "print(max($best_rate, $end_rate))")
done
end_rate=$best_rate
printf '%-46s %14s lines/s   target >= 1,500,000: %s\n' "end to end, $writers writers and the console" \
  "$(fmt "$end_rate")" "$(verdict "$end_rate" '>=' 1500000)"
