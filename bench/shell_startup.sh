#!/usr/bin/env bash
# The desktop program's start-up and idle memory, in the optimised build:
#   - time from exec to the first command answered through the page bridge
#     ("lcu_status", sent as soon as the page and its bridge are ready);
#   - resident memory after 10 s idle, the program apart from the web view's
#     processes.
# The program runs under Xvfb with the test probe module doing the measuring
# (tests/platform/linux/probe.cpp). Usage: bench/shell_startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLOL_TESTS=ON -DVARNOLOL_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target varnolol shell_probe >/dev/null

results=()
for i in $(seq "$runs"); do
  scratch=$(mktemp -d)
  mkdir -m 700 "$scratch/run"
  HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" NO_AT_BRIDGE=1 \
    GTK_MODULES="$PWD/$build/tests/platform/linux/libshell_probe.so" \
    VARNOLOL_PROBE_BENCH=1 VARNOLOL_PROBE_OUT="$scratch/result.json" \
    tests/support/with-display --bus \
    sh -c 'VARNOLOL_PROBE_T0=$(date +%s%N) exec "$0"' "$PWD/$build/src/varnolol" >/dev/null 2>&1
  results+=("$(cat "$scratch/result.json")")
  rm -rf "$scratch"
done

printf '%s\n' "${results[@]}" | python3 -c '
import json, statistics, sys
text = sys.stdin.read()
runs, pos, dec = [], 0, json.JSONDecoder()
while pos < len(text):
    while pos < len(text) and text[pos].isspace(): pos += 1
    if pos >= len(text): break
    obj, pos = dec.raw_decode(text, pos)
    runs.append(obj)
times = [r["first_answer_ms"] for r in runs]
print("exec -> first answered command: median %.0f ms (runs: %s)" % (statistics.median(times), ", ".join("%.0f" % t for t in times)))
last = runs[-1]["after_10s_idle"]
print("resident memory after 10 s idle: program %.1f MiB" % (last["program_rss_kib"] / 1024))
for c in last["children"]:
    print("  %-22s %.1f MiB" % (c["name"], c["rss_kib"] / 1024))
'
