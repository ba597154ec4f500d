#!/usr/bin/env bash
# Peak memory of backup, verify and restore over COUNT files (default
# 1,000,000) of a few bytes each, PER (default 1,000) to a folder: plain
# copies and one archive of everything, each run of Voskarex itself once,
# in the order backup, verify, restore (the restore into an empty folder).
# Prints the exit code, the seconds and the peak RSS (KiB) of each run.
# Targets: plain restore at most 64 MiB; the archive written, verified and
# restored in at most 256 MiB each. Memory does not depend on the machine's
# load; the seconds do.
#
# The tree takes about 4 GB of disk (a block a file), the backups as much
# again: WORK names a folder for them (default under TMPDIR or /var/tmp);
# KEEP=1 keeps it (with the tree, made again only when missing).
#
#   bench/million_files.sh [plain|archive...]
#   COUNT=100000 bench/million_files.sh plain
#   PROGRAM=path/to/Voskarex bench/million_files.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
count="${COUNT:-1000000}"
per="${PER:-1000}"
forms=("$@")
[ ${#forms[@]} -gt 0 ] || forms=(plain archive)

. "$root/bench/lib.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
release_program "$build" Voskarex

work="${WORK:-$(mktemp -d "${TMPDIR:-/var/tmp}/vx-million.XXXXXX")}"
mkdir -p "$work"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/settings"
ours=("$program" -ini:"$work/settings/Voskarex.ini")

if [ ! -d "$work/src" ]; then
    /usr/bin/python3 - "$work/src" "$count" "$per" <<'PY'
import os, sys
base, count, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    d = os.path.join(base, f"d{i // per:04d}")
    if i % per == 0:
        os.makedirs(d, exist_ok=True)
    fd = os.open(os.path.join(d, f"file{i:07d}.txt"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"entry %d\n" % i)
    os.close(fd)
PY
fi

# peak LABEL CMD...: runs CMD once; prints its exit code, seconds and peak RSS.
peak() {
    local label="$1"; shift
    local rc=0 t0 t1
    t0="$(date +%s.%N)"
    /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/prog.out" 2>&1 || rc=$?
    t1="$(date +%s.%N)"
    printf '%-26s %4s %9s %12s\n' "$label" "$rc" "$(awk -v x="$t0" -v y="$t1" 'BEGIN{printf "%.1f", y-x}')" \
        "$(tail -n 1 "$work/rss")"
    [ "$rc" -eq 0 ] || { echo "million_files.sh: $label ended $rc" >&2; tail -5 "$work/prog.out" >&2; exit 1; }
}

printf '%-26s %4s %9s %12s\n' "run ($count files)" exit seconds "peak KiB"
for form in "${forms[@]}"; do
    rm -rf "$work/dest" "$work/out"
    case "$form" in
        plain) mode=2 ;;
        archive) mode=4 ;;
        *) echo "million_files.sh: unknown form $form" >&2; exit 2 ;;
    esac
    printf '[Global]\nDestination=%s\nDestMode=%s\nZipName=all\nCompress=%s\nCompressAsZip=0\nDirCount=1\nLogFile=0\n\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' \
        "$work/dest" "$mode" "$([ "$form" = archive ] && echo 1 || echo 0)" "$work/src" > "$work/backup.buj"
    if [ "$form" = archive ]; then
        peak "$form: backup" "${ours[@]}" -force "$work/backup.buj"
        archive="$(find "$work/dest" -type f -name '*.zip' | head -n 1)"
        # The archive keeps the full path of the tree: compared below "/".
        printf '[Verify]\nSource=%s\nDestDir=/\nVerifyMode=2\nOrigin=0\nLogFile=0\n' "$archive" > "$work/verify.vfj"
        printf '[Restore]\nSource=%s\nDestDir=%s\nRestoreMode=2\nOverwrite=1\nLogFile=0\n' "$archive" "$work/out" > "$work/restore.rsj"
    else
        peak "$form: backup" "${ours[@]}" -force "$work/backup.buj"
        printf '[Verify]\nSource=%s\nDestDir=%s\nVerifyMode=0\nOrigin=0\nLogFile=0\n' "$work/dest" "$work/src" > "$work/verify.vfj"
        printf '[Restore]\nSource=%s\nDestDir=%s\nOverwrite=1\nLogFile=0\n' "$work/dest" "$work/out" > "$work/restore.rsj"
    fi
    peak "$form: verify" "${ours[@]}" -verify "$work/verify.vfj"
    peak "$form: restore" "${ours[@]}" -restore "$work/restore.rsj"
    # Every file came back (the archive keeps the tree's full path).
    restored="$work/out"
    [ "$form" = archive ] && restored="$work/out/${work#/}/src"
    n="$(find "$restored" -type f | wc -l)"
    [ "$n" -eq "$count" ] || { echo "million_files.sh: $form restored $n of $count files" >&2; exit 1; }
    rm -rf "$work/dest" "$work/out"
done
