#!/usr/bin/env bash
# A burst of changed files under a running VxWatchdog: COUNT files (default
# 100000, in folders of 1000) are written into a watched folder at once,
# more than the kernel's change queue holds. Every one must reach the
# destination (the run fails otherwise). Prints the seconds from the burst to
# the last copy and the program's peak RSS (KiB, VmHWM).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
count="${1:-100000}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target VxWatchdog >/dev/null
program="$build/bin/VxWatchdog"

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-watchdog-bench.XXXXXX")"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dest" "$work/home/config/Voskarex6" "$work/home/runtime"
chmod 700 "$work/home/runtime"

# Task and settings as UTF-16LE files: one monitor, a timed copy every 30 s.
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
def ini(path, text):
    open(path, "wb").write(("\ufeff" + text.replace("\n", "\r\n")).encode("utf-16-le"))
ini(f"{w}/t.buj", f"[Global]\nDestination={w}/dest\nDestMode=1\nDirCount=1\n"
                  f"[Dir000]\nSource={w}/src\nBackupMode=1\n")
ini(f"{w}/home/config/Voskarex6/VxWatchdog.ini",
    f"[Config]\nCount=1\nInterval=30\n[Monitor00]\nBackupTask={w}/t.buj\nDirectory={w}/src\nEnabled=1\n")
PY

env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER QT_QPA_PLATFORM=offscreen \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/runtime" \
    "$program" -hide -force >"$work/out.log" 2>&1 &
pid=$!
# Watching once it holds an inotify instance.
for _ in $(seq 1 600); do
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q inotify && break
    sleep 0.1
done
sleep 1

start=$(date +%s)
python3 - "$work/src" "$count" <<'PY'
import os, sys
base, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(base, f"d{i // 1000:03d}")
    if i % 1000 == 0:
        os.makedirs(d)
    with open(os.path.join(d, f"f{i % 1000:04d}.txt"), "w") as f:
        f.write(f"file {i}\n")
PY

copied=0
for _ in $(seq 1 3600); do
    copied=$(find "$work/dest" -type f 2>/dev/null | wc -l)
    [ "$copied" -ge "$count" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
done
end=$(date +%s)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo "?")
echo "files: $count  copied: $copied  seconds: $((end - start))  peak RSS (KiB): $peak"
diff -r "$work/src" "$work/dest$work/src" >/dev/null || { echo "copies differ from the sources" >&2; exit 1; }
[ "$copied" -eq "$count" ]
