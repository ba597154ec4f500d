#!/usr/bin/env bash
# Restore and verify of a plain (separate files) backup side by side with
# the tools a user would pick instead, on FILES (default 100000) small files,
# 100 per folder (the small tree of compare.sh):
#   restore   "Voskarex -restore" into an empty folder    cp -a
#   verify    "Voskarex -verify" against a copy of the tree  diff -r
# ROUNDS (default 5) rounds, ours and the peer interleaved (their order
# alternates); the restore targets are emptied and the disk synced, untimed,
# before each timed run. Prints median and min..max seconds, the ratio of
# the medians and the peak RSS (KiB). The machine may be shared: compare
# ratios, not absolute times.
#
#   bench/restore_verify.sh [restore|verify...]
#   PROGRAM=path/to/Voskarex bench/restore_verify.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
rounds="${ROUNDS:-5}"
files="${FILES:-100000}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(restore verify)

. "$root/bench/lib.sh"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-restore.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings"

make_small_tree "$work/backup" "$files"
cp -a "$work/backup" "$work/ref"
printf '[Restore]\nSource=%s\nDestDir=%s\nOverwrite=1\nLogFile=1\nLogName=%s\n' \
    "$work/backup" "$work/out-ours" "$work/restore.log" > "$work/restore.rsj"
printf '[Verify]\nSource=%s\nDestDir=%s\nOrigin=0\nLogFile=1\nLogName=%s\n' \
    "$work/backup" "$work/ref" "$work/verify.log" > "$work/verify.vfj"

prepare() { rm -rf "$work/out-ours" "$work/out-peer"; mkdir -p "$work/out-peer"; sync; }

ours=("$program" -ini:"$work/settings/Voskarex.ini")
pair_header
for c in "${cases[@]}"; do
    case "$c" in
        restore) ourcmd=("${ours[@]}" -restore "$work/restore.rsj"); peercmd=(cp -a "$work/backup/." "$work/out-peer/") ;;
        verify) ourcmd=("${ours[@]}" -verify "$work/verify.vfj"); peercmd=(diff -r "$work/backup" "$work/ref") ;;
        *) echo "restore_verify.sh: unknown case $c" >&2; exit 2 ;;
    esac
    pair_rounds "$c"
    pair_row "$c"
done
