#!/usr/bin/env bash
# Restore and verify of one zip archive side by side with Info-ZIP unzip, on
# the mixed tree of compare.sh (a copy of /usr/include and four files of
# 32 MB) archived by Voskarex itself (deflate):
#   restore   "Voskarex -restore" into an empty folder   unzip -q into an empty folder
#   verify    "Voskarex -verify" against the tree         unzip -tq
# ROUNDS (default 5) rounds, ours and the peer interleaved (their order
# alternates); the targets are emptied and the disk synced, untimed, before
# each timed run. Prints median and min..max seconds, the ratio of the
# medians (target: <= 1.0x) and the peak RSS (KiB). Our verify includes the
# designed 0.5 s start delay. The machine may be shared: compare ratios,
# not absolute times.
#
#   bench/zip_restore_verify.sh [restore|verify...]
#   PROGRAM=path/to/Voskarex bench/zip_restore_verify.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
rounds="${ROUNDS:-5}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(restore verify)
command -v unzip >/dev/null || { echo "zip_restore_verify.sh: unzip missing (scripts/setup installs it)" >&2; exit 1; }

. "$root/bench/lib.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-ziprestore.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings"
make_mixed_tree "$work/mixed"

ours=("$program" -ini:"$work/settings/Voskarex.ini")
# The archive, made by our own backup.
printf '[Global]\nDestination=%s\nDestMode=4\nZipName=tree\nCompress=1\nCompressAsZip=0\nDirCount=1\nLogFile=0\n\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' \
    "$work/dest" "$work/mixed" > "$work/backup.buj"
"${ours[@]}" -force "$work/backup.buj" >/dev/null 2>&1 || true
archive="$(find "$work/dest" -type f -name '*.zip' | head -n 1)"
[ -n "$archive" ] && unzip -tq "$archive" >/dev/null || { echo "zip_restore_verify.sh: no sound archive made" >&2; exit 1; }

printf '[Restore]\nSource=%s\nDestDir=%s\nRestoreMode=2\nOverwrite=1\nEmptyDirs=1\nLogFile=1\nLogName=%s\n' \
    "$archive" "$work/out-ours" "$work/restore.log" > "$work/restore.rsj"
# The archive keeps the full path of the tree: compared below "/".
printf '[Verify]\nSource=%s\nDestDir=/\nVerifyMode=2\nOrigin=0\nLogFile=1\nLogName=%s\n' \
    "$archive" "$work/verify.log" > "$work/verify.vfj"

prepare() { rm -rf "$work/out-ours" "$work/out-peer"; mkdir -p "$work/out-ours" "$work/out-peer"; sync; }

pair_header
for c in "${cases[@]}"; do
    case "$c" in
        restore) ourcmd=("${ours[@]}" -restore "$work/restore.rsj"); peercmd=(unzip -q "$archive" -d "$work/out-peer") ;;
        verify) ourcmd=("${ours[@]}" -verify "$work/verify.vfj"); peercmd=(unzip -tq "$archive") ;;
        *) echo "zip_restore_verify.sh: unknown case $c" >&2; exit 2 ;;
    esac
    pair_rounds "$c"
    # One more, untimed: the archive keeps the full path of the tree.
    if [ "$c" = restore ] && ! { prepare; "${ourcmd[@]}" >/dev/null 2>&1; diff -r "$work/mixed" "$work/out-ours/${work#/}/mixed" >/dev/null; }; then
        echo "zip_restore_verify.sh: the restored tree differs from the original" >&2; exit 1
    fi
    pair_row "$c"
done
