#!/usr/bin/env bash
# A whole command-line backup run ("Voskarex -force") of a task with many
# source folders, each holding one small file: the checks a run makes per
# source folder (overlaps with every other source, where each folder's
# copies go, every deletion) must not grow with the number of folders.
# Target: 10,000 folders in under 2 s; the time per folder stays flat
# from 2,500 to 10,000 (linear growth of the whole run).
#
#   bench/many_sources.sh [count...]        (default: 2500 5000 10000)
#   METHOD=3 bench/many_sources.sh          (backup method, default 1)
#   SYNC=1 bench/many_sources.sh            (synchronise every folder too)
#   FULL=1 bench/many_sources.sh            (the task as the task window writes
#                                            it: every key of every folder, UTF-16)
#   PROGRAM=path/to/Voskarex bench/many_sources.sh   (a build as it is)
#   BASE_PROGRAM=path/to/Voskarex bench/many_sources.sh
#                                           (then ROUNDS, default 5, more runs
#                                           with nothing changed, ours and that
#                                           build's in turn, compared pair by
#                                           pair less the TIMER, default 0.5 s)
# Prints the seconds of each run (first run into an empty destination,
# then a second run with nothing changed) and the milliseconds per folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/bench}"
method="${METHOD:-1}"
sync="${SYNC:-0}"
full="${FULL:-0}"
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2500 5000 10000)

. "$root/bench/lib.sh"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-many.XXXXXX")"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/settings"

# tree COUNT: COUNT source folders of one small file each, and the task
# file $work/tCOUNT.buj backing them all up into $work/dest-COUNT.
tree() {
    local n="$1"
    /usr/bin/python3 - "$work" "$n" "$method" "$sync" "$full" <<'PY'
import os, sys
work, n, method, sync, full = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5] == "1"

base = os.path.join(work, f"src-{n}")
lines = ["[Global]", f"Destination={work}/dest-{n}", f"DestMode={method}", "Compress=0",
         "CompressAsZip=0", "LogFile=1", f"SyncMode={sync}", f"DirCount={n}", ""]
for i in range(n):
    d = os.path.join(base, f"g{i // 100:03d}", f"folder{i:05d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file.txt"), "w") as f:
        f.write(f"file {i}\n")
    if full:
        lines += [f"[Dir{i:03d}]", "Enabled=1", f"Source={d}", "Volume=", "FileMode=0", "Regular=0",
                  "FilterMode=0", "Filter=*", "ExtRegular=0", "ExtFilterMode=0", "ExtFilter=*", "TimeMode=0",
                  "UseCreationTime=0", "Days=1", "DayTime=06:00", "DateFrom=2026-12-16", "DateTo=2026-12-16",
                  "SizeMode=0", "MinSize=0", "MaxSize=17179869184", "Attributes=0", "FileCount=-1",
                  "ByteCountH=-1", "ByteCountL=-1", "SyncCount=0", "BackupMode=1", "Exclude=", "DirFilter=",
                  "IncludeDirs=0", "SubCount=0", ""]
    else:
        lines += [f"[Dir{i:03d}]", "Enabled=1", "BackupMode=1", f"Source={d}", ""]
if full:
    lines = ["[Unicode]", "Encoding=UTF-16LE", ""] + lines
    with open(os.path.join(work, f"t{n}.buj"), "wb") as f:
        f.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
else:
    with open(os.path.join(work, f"t{n}.buj"), "w") as f:
        f.write("\n".join(lines))
PY
}

# timed LABEL TASK: one run; prints its seconds (its peak memory in KiB
# goes to $work/mem).
timed() {
    local t0 t1 rc=0
    t0="$(date +%s.%N)"
    /usr/bin/time -f %M -o "$work/mem" "$program" -ini:"$work/settings/Voskarex.ini" -force "$2" >"$work/out" 2>&1 || rc=$?
    t1="$(date +%s.%N)"
    if [ "$rc" -ne 0 ]; then
        echo "many_sources.sh: $1 ended with $rc" >&2
        tail -5 "$work/out" >&2
        exit 1
    fi
    awk -v x="$t0" -v y="$t1" 'BEGIN{printf "%.3f", y-x}'
}

printf '%-8s %10s %10s %12s %10s\n' folders first again "ms/folder" "MiB again"
for n in "${counts[@]}"; do
    tree "$n"
    sync
    first="$(timed "first run of $n" "$work/t$n.buj")"
    again="$(timed "second run of $n" "$work/t$n.buj")"
    printf '%-8s %10s %10s %12s %10s\n' "$n" "$first" "$again" \
        "$(awk -v t="$first" -v n="$n" 'BEGIN{printf "%.3f", 1000*t/n}')" \
        "$(awk -v k="$(tail -1 "$work/mem")" 'BEGIN{printf "%.1f", k/1024}')"
    if [ -n "$base_program" ]; then
        ourcmd=("$program" -ini:"$work/settings/Voskarex.ini" -force "$work/t$n.buj")
        rm -f "$work/again$n.ours" "$work/again$n.base"
        for r in $(seq "${ROUNDS:-5}"); do
            if [ $((r % 2)) -eq 1 ]; then
                run "again$n.ours" "${ourcmd[@]}"; run_base "again$n" "${ourcmd[@]}"
            else
                run_base "again$n" "${ourcmd[@]}"; run "again$n.ours" "${ourcmd[@]}"
            fi
        done
        base_row "again$n" "${TIMER:-0.5}"
    fi
done
