#!/usr/bin/env bash
# The desktop program's footprint against the floor of its stack (a bare GTK 3
# + WebKitGTK 4.1 window showing one line of text, bench/bare_webview.cpp),
# side by side in one Xvfb session, optimised build:
#   - exec to the idle screen drawn (program) / to its one line drawn (floor),
#     both two animation frames after the text is in the document, median of
#     several runs (the floor's load-finished is shown beside);
#   - RSS and PSS per process (the program and the web engine's processes)
#     after 10 s idle;
#   - CPU used over 60 s idle, per process; for the program also over the
#     next 60 s with its window hidden (as "✕" leaves it, in the tray).
# A Secret Service runs unlocked, as in a desktop session.
# Usage: bench/footprint.sh [runs]   (the whole run takes about 2 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLOL_TESTS=ON -DVARNOLOL_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target varnolol shell_probe bare_webview >/dev/null

scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run" "$scratch/home"

export PROGRAM="$PWD/$build/src/varnolol" FLOOR="$PWD/$build/bench/bare_webview"
export PROBE="$PWD/$build/tests/platform/linux/libshell_probe.so"
export RUNS=$runs SCRATCH=$scratch
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" NO_AT_BRIDGE=1

cat > "$scratch/footprint.py" <<'PY'
import json, os, statistics, subprocess, time

env = dict(os.environ)
scratch = env["SCRATCH"]
tick = os.sysconf("SC_CLK_TCK")

def start_floor():
    e = dict(env, VARNOLOL_BENCH_T0=str(time.time_ns()))
    return subprocess.Popen([env["FLOOR"]], env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

def floor_ready(p):
    """(line drawn, load-finished) in ms"""
    times = json.loads(p.stdout.readline())
    return times["drawn_ms"], times["load_finished_ms"]

def start_program(out, hide_after=None):
    if os.path.exists(out): os.remove(out)
    e = dict(env, GTK_MODULES=env["PROBE"], VARNOLOL_PROBE_BENCH="1", VARNOLOL_PROBE_HOLD="1",
             VARNOLOL_PROBE_OUT=out, VARNOLOL_PROBE_T0=str(time.time_ns()))
    if hide_after: e["VARNOLOL_PROBE_HIDE_AFTER"] = str(hide_after)
    return subprocess.Popen([env["PROGRAM"]], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def program_ready(out):
    while True:
        try:
            with open(out) as f: return json.load(f)["idle_screen_ms"]
        except (OSError, ValueError): time.sleep(0.01)

def stop(p):
    p.terminate()
    p.wait()
    time.sleep(0.5)  # the engine's processes follow their parent

def tree(pid):
    """pid and every process below it: [(pid, name)]"""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/comm") as f: out.append((p, f.read().strip()))
            for t in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{t}/children") as f: todo += [int(c) for c in f.read().split()]
        except OSError: pass
    return out

def memory(pid):
    kib = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"): kib[parts[0][:-1].lower()] = int(parts[1])
    return kib

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f: fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime

# Start-up, alternating so both see the same machine.
floor_ms, floor_loaded_ms, program_ms = [], [], []
for i in range(int(env["RUNS"])):
    p = start_floor(); drawn, loaded = floor_ready(p); floor_ms.append(drawn); floor_loaded_ms.append(loaded); stop(p)
    out = f"{scratch}/probe.json"
    p = start_program(out); program_ms.append(program_ready(out)); stop(p)

# Idle: both up at once.
floor = start_floor(); floor_ready(floor)
program = start_program(f"{scratch}/probe.json", hide_after=71); program_ready(f"{scratch}/probe.json")
time.sleep(10)
procs = {"floor": tree(floor.pid), "program": tree(program.pid)}
mem = {k: [(pid, name, memory(pid)) for pid, name in v] for k, v in procs.items()}
before = {pid: cpu_ticks(pid) for v in procs.values() for pid, _ in v}
time.sleep(60)
used = {pid: (cpu_ticks(pid) - t) * 1000 // tick for pid, t in before.items()}
time.sleep(2)  # the window goes at 71 s
before = {pid: cpu_ticks(pid) for pid, _ in procs["program"]}
time.sleep(60)
hidden = {pid: (cpu_ticks(pid) - t) * 1000 // tick for pid, t in before.items()}
stop(program); stop(floor)

fm, pm = statistics.median(floor_ms), statistics.median(program_ms)
print(f"exec -> drawn (median of {len(floor_ms)}): program {pm:.0f} ms (idle screen), floor {fm:.0f} ms "
      f"(its line drawn; load-finished {statistics.median(floor_loaded_ms):.0f} ms)")
print(f"  runs: program {', '.join('%.0f' % t for t in program_ms)}; floor {', '.join('%.0f' % t for t in floor_ms)}")
totals = {}
for k in ("program", "floor"):
    print(f"{k}: after 10 s idle, then CPU over 60 s idle")
    rss = pss = cpu = 0
    for pid, name, m in mem[k]:
        rss += m["rss"]; pss += m["pss"]; cpu += used[pid]
        print(f"  {name:22s} RSS {m['rss']/1024:6.1f} MiB  PSS {m['pss']/1024:6.1f} MiB  CPU {used[pid]:5d} ms ({used[pid]/600:.3f} % of a core)")
    print(f"  {'all':22s} RSS {rss/1024:6.1f} MiB  PSS {pss/1024:6.1f} MiB  CPU {cpu:5d} ms ({cpu/600:.3f} % of a core)")
    totals[k] = (pss, cpu)
print("program, window hidden: CPU over 60 s")
for pid, name in procs["program"]:
    print(f"  {name:22s} CPU {hidden[pid]:5d} ms ({hidden[pid]/600:.3f} % of a core)")
print(f"ratios program/floor: PSS {totals['program'][0]/totals['floor'][0]:.2f}, "
      f"idle CPU {totals['program'][1]}/{totals['floor'][1]} ms, start-up {pm/fm:.2f}")
PY
tests/support/with-display --bus \
  sh -c 'printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec python3 "$0"' \
  "$scratch/footprint.py"
