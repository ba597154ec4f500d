#!/usr/bin/env bash
# Peak memory of verify, and of restore beside it, over packed copies of one
# large compressible file (SIZE_MIB, default 2048 MiB of zeros) that
# Voskarex backed up itself: a gzip copy, a single-file zip and one archive
# of everything (deflate). Each is verified with its source unchanged (exit
# 0) and cut to 10 bytes (exit 4), then restored into an empty folder.
# Prints the exit code and the peak RSS (KiB) of each run. Target: verify at
# most 64 MiB, as restore, whatever the copy inflates to.
#
#   bench/verify_memory.sh
#   PROGRAM=path/to/Voskarex bench/verify_memory.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
size_mib="${SIZE_MIB:-2048}"

. "$root/bench/lib.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-verifymem.XXXXXX")"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/settings" "$work/src"
ours=("$program" -ini:"$work/settings/Voskarex.ini")

# peak LABEL EXPECTED CMD...: runs CMD once; prints its exit code and peak RSS.
peak() {
    local label="$1" expected="$2"; shift 2
    local rc=0
    /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/prog.out" 2>&1 || rc=$?
    printf '%-34s %4s %12s\n' "$label" "$rc" "$(tail -n 1 "$work/rss")"
    [ "$rc" -eq "$expected" ] || { echo "verify_memory.sh: $label ended $rc, not $expected" >&2; tail -5 "$work/prog.out" >&2; exit 1; }
}

printf '%-34s %4s %12s\n' "run (${size_mib} MiB of zeros)" exit "peak KiB"
for form in gzip zip archive; do
    rm -rf "$work/dest" "$work/out" "$work/prog.out" "$work/src/disk.img"
    truncate -s "${size_mib}M" "$work/src/disk.img"
    case "$form" in
        gzip) mode=2 aszip=0 ;;
        zip) mode=2 aszip=1 ;;
        archive) mode=4 aszip=0 ;;
    esac
    printf '[Global]\nDestination=%s\nDestMode=%s\nZipName=all\nCompress=1\nCompressAsZip=%s\nDirCount=1\nLogFile=0\n\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' \
        "$work/dest" "$mode" "$aszip" "$work/src" > "$work/backup.buj"
    "${ours[@]}" -force "$work/backup.buj" >/dev/null 2>&1 || { echo "verify_memory.sh: the $form backup failed" >&2; exit 1; }
    if [ "$form" = archive ]; then
        archive="$(find "$work/dest" -type f -name '*.zip' | head -n 1)"
        # The archive keeps the full path of the tree: compared below "/".
        printf '[Verify]\nSource=%s\nDestDir=/\nVerifyMode=2\nOrigin=0\nLogFile=0\n' "$archive" > "$work/verify.vfj"
        printf '[Restore]\nSource=%s\nDestDir=%s\nRestoreMode=2\nOverwrite=1\nLogFile=0\n' "$archive" "$work/out" > "$work/restore.rsj"
    else
        printf '[Verify]\nSource=%s\nDestDir=%s\nVerifyMode=0\nUnCompress=1\nOrigin=0\nLogFile=0\n' \
            "$work/dest" "$work/src" > "$work/verify.vfj"
        printf '[Restore]\nSource=%s\nDestDir=%s\nOverwrite=1\nLogFile=0\n' "$work/dest" "$work/out" > "$work/restore.rsj"
    fi
    peak "$form: verify, source unchanged" 0 "${ours[@]}" -verify "$work/verify.vfj"
    truncate -s 10 "$work/src/disk.img"
    peak "$form: verify, source cut to 10 B" 4 "${ours[@]}" -verify "$work/verify.vfj"
    peak "$form: restore" 0 "${ours[@]}" -restore "$work/restore.rsj"
done
