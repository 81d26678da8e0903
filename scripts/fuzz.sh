#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) into build-fuzz/ and
# runs each for the given number of seconds (default 60), one after the other:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Each run starts from fuzz/corpus/<target>/ and keeps what it learns in build-fuzz/corpus/<target>/.
# A crash, a leak or a slow input is written to build-fuzz/artifacts/<target>/ and the script ends with
# exit code 1; copy the file into fuzz/corpus/<target>/ once it is fixed, so the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(handover_batch bus_frame config_file sample_xml test_script menu_info journal)
targets=("${@:-${all_targets[@]}}")

for p in clang libclang-rt-14-dev libfuzzer-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev libfuzzer-14-dev
    break
  fi
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENQ_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all

failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  log=build-fuzz/fuzz_$target.log
  echo "== $target: ${seconds} s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
     "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "   no crash; ${runs:-?} executions ($(( ${runs:-0} / seconds )) per second); log: $log"
  else
    failed=1
    echo "   FAILED; see $log and $artifacts/"
    grep -m3 -E 'ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/   /' || true
  fi
done
exit $failed
