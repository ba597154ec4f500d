#!/usr/bin/env bash
# System calls per file of a whole command-line backup run ("Voskarex
# -force"), counted by strace, for two cases over a generated tree of FILES
# (default 2000) small files, 100 per folder:
#   first  plain copies into an empty destination
#   again  a second run where nothing changed
# Prints the calls per file of each system call that makes at least 0.05
# per file in one case, and the totals. Counts, unlike times, do not depend
# on what else the machine does. The fixed calls of start-up and end are
# spread over the files, so compare runs over trees of one size.
#
#   bench/syscalls.sh                  (PROGRAM=path uses another build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/bench}"
files="${FILES:-2000}"

command -v strace >/dev/null || { echo "syscalls.sh: strace missing" >&2; exit 1; }
. "$root/bench/lib.sh"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-syscalls.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings"
/usr/bin/python3 - "$work/src" "$files" <<'PY'
import os, random, sys
base, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(36)
for i in range(count):
    d = os.path.join(base, f"d{i // 100:03d}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:06d}.txt"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(100, 4000)))
PY
printf '[Global]\nDestination=%s\nDestMode=2\nZipName=tree\nCompress=0\nCompressAsZip=0\nLogFile=1\nDirCount=1\n\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' \
    "$work/dest" "$work/src" > "$work/task.buj"

# count CASE: strace's summary of one run, as "name calls" lines.
count() {
    strace -f -c -o "$work/$1.strace" "$program" -ini:"$work/settings/Voskarex.ini" -force "$work/task.buj" \
        >/dev/null 2>&1 || { echo "syscalls.sh: the $1 run failed" >&2; exit 1; }
    awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { print $NF, $4 }' "$work/$1.strace" | sort > "$work/$1.calls"
}
count first
[ "$(find "$work/dest" -type f -name 'file*' | wc -l)" -eq "$files" ] ||
    { echo "syscalls.sh: the first run did not copy every file" >&2; exit 1; }
count again

join -a 1 -a 2 -e 0 -o 0,1.2,2.2 "$work/first.calls" "$work/again.calls" |
    awk -v n="$files" '
        { f = $2 / n; a = $3 / n; tf += f; ta += a
          if (f >= 0.05 || a >= 0.05) printf "%-18s %8.2f %8.2f\n", $1, f, a }
        END { printf "%-18s %8.2f %8.2f\n", "total", tf, ta }' |
    sort -k2,2gr | { printf '%-18s %8s %8s   (calls per file, %s files)\n' syscall first again "$files"; cat; }
