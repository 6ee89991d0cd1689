#!/usr/bin/env bash
# The longer fuzz run: builds the fuzz build (clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs every fuzz target, side by side,
# from its checked-in corpus and former crashes.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS each (default 600); TARGETs among script, panel_file, module_file,
# gauge_inputs, feed (default all).  Inputs that reach new code are kept in
# build-fuzz/tests/fuzz/found/TARGET/ between runs; an input that crashes a
# target is written to build-fuzz/tests/fuzz/artifacts/ and its log to
# build-fuzz/tests/fuzz/logs/.  Every crash becomes a regression test: copy
# its input to tests/fuzz/regressions/TARGET/ under a name that says what it
# found, fix the cause, and the replay test runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(script panel_file module_file gauge_inputs feed)

tools/setup.sh
tools/build.sh fuzz
root=$PWD
bin=build-fuzz/tests/fuzz
mkdir -p "$bin/logs" "$bin/artifacts"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp"

pids=()
for t in "${targets[@]}"; do
  [ -x "$bin/fuzz_$t" ] || { echo "fuzz.sh: no fuzz target '$t'" >&2; exit 2; }
  mkdir -p "$bin/found/$t"
  inputs=("$root/tests/fuzz/corpus/$t")
  [ -d "$root/tests/fuzz/regressions/$t" ] && inputs+=("$root/tests/fuzz/regressions/$t")
  # As the test command runs it (tests/fuzz/CMakeLists.txt says why).
  flags=(); [ "$t" = gauge_inputs ] && flags=(-detect_leaks=0)
  echo "fuzz.sh: $t for $seconds s (log: $bin/logs/$t.log)"
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 "${flags[@]}" \
    -artifact_prefix="$root/$bin/artifacts/$t-" "$root/$bin/found/$t" "${inputs[@]}" \
    >"$bin/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz.sh: ${targets[$i]}: no crash ($(grep -m1 -o 'number_of_executed_units: [0-9]*' "$bin/logs/${targets[$i]}.log" || true))"
  else
    echo "fuzz.sh: ${targets[$i]}: FOUND A CRASH, see $bin/logs/${targets[$i]}.log" >&2
    status=1
  fi
done
ls "$bin/artifacts" | sed 's/^/fuzz.sh: artifact: /'
exit $status
