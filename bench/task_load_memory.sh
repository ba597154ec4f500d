#!/usr/bin/env bash
# Peak memory of loading a task whose source folder has a subfolder mask.
# The load walks the source tree to mark the folders the mask matches; what
# it keeps must be the task's folder list, not the tree. Two generated trees
# (one with 10 times the folders of the other) are loaded by a batch start
# whose destination is a missing medium, so the run ends right after the
# load (exit code 2) without copying. Prints the peak RSS (KiB, from
# /usr/bin/time) of each tree with and without the mask, and the growth per
# 1000 folders, which should stay near 0.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
small="${1:-10000}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target Voskarex >/dev/null
program="$build/bin/Voskarex"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-load-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# tree DIR COUNT: COUNT folders, 100 per level-2 folder, 10 level-1 groups,
# one "cache" folder per group that the mask matches (and is not entered).
tree() {
    python3 - "$1" "$2" <<'PY'
import os, sys
base, count = sys.argv[1], int(sys.argv[2])
groups = 10
per = max(1, count // groups // 100)
for g in range(groups):
    os.makedirs(os.path.join(base, f"g{g}", "cache", "inner"))
    for a in range(per):
        for b in range(100):
            os.makedirs(os.path.join(base, f"g{g}", f"a{a}", f"b{b}"), exist_ok=True)
PY
}

# task NAME SOURCE MASK: counters known (no scan before the run); the
# destination is a folder below /mnt with nothing mounted there.
task() {
    {
        printf '[Global]\nDestination=/mnt/vx-bench-missing-medium/dest\nDestMode=2\nDirCount=1\n'
        if [ -n "$3" ]; then printf '[DirFilter]\nCount=1\nMask000=%s\n' "$3"; fi
        printf '[Dir000]\nSource=%s\nFileCount=0\nByteCountH=0\nByteCountL=0\n' "$2"
        if [ -n "$3" ]; then printf 'DirFilter=%s\n' "$3"; fi
    } > "$work/$1.buj"
}

peak() {
    local rc=0
    /usr/bin/time -f %M -o "$work/rss" "$program" -ini:"$work/settings/Voskarex.ini" -force "$work/$1.buj" \
        >/dev/null 2>&1 || rc=$?
    [ "$rc" = 2 ] || { echo "unexpected exit code $rc for $1" >&2; exit 1; }
    tail -n 1 "$work/rss"
}

large=$((small * 10))
tree "$work/small" "$small"
tree "$work/large" "$large"
nsmall="$(find "$work/small" -type d | wc -l)"
nlarge="$(find "$work/large" -type d | wc -l)"
printf '%-8s %9s %12s %12s\n' tree folders "plain KiB" "masked KiB"
for t in small large; do
    task "$t-plain" "$work/$t" ""
    task "$t-masked" "$work/$t" "*cache*"
    n="n$t"
    printf '%-8s %9d %12d %12d\n' "$t" "${!n}" "$(peak "$t-plain")" "$(peak "$t-masked")"
done
ms="$(peak small-masked)"
ml="$(peak large-masked)"
awk -v a="$ms" -v b="$ml" -v n="$nsmall" -v m="$nlarge" \
    'BEGIN{printf "masked load: %.2f KiB more per 1000 folders\n", (b-a)*1000/(m-n)}'
