#!/usr/bin/env bash
# Peak memory of a backup run onto a server folder that lists COUNT
# (default 1,000,000) entries: the tests' loopback pyftpdlib server answers
# MLSD (shape "mlsd") or LIST (shape "list", a server without MLSD) of the
# destination folder with a canned listing of COUNT files, and the task
# backs up one small file into that folder (plain copies, "-force"). The
# run lists the folder, reads every entry into what it keeps of the folder,
# looks for leftovers of killed runs among them and uploads its file.
# Prints the exit code, the seconds and the peak RSS (KiB) of each run;
# ROUNDS (default 1) runs of each shape. Target: at most 192 MiB for
# 10^6 entries. Memory does not depend on the machine's load; the seconds
# do. The canned listings take about 80 MB each on disk (no folder of 10^6
# real files is needed).
#
#   bench/ftp_listing.sh [mlsd|list...]
#   COUNT=100000 bench/ftp_listing.sh mlsd
#   PROGRAM=path/to/Voskarex bench/ftp_listing.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
count="${COUNT:-1000000}"
rounds="${ROUNDS:-1}"
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(mlsd list)

. "$root/bench/lib.sh"
need_ftp_tools
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-listing.XXXXXX")"
trap 'stop_ftp_server; rm -rf "$work"' EXIT
mkdir -p "$work/settings" "$work/served/ours" "$work/src"
printf 'one small file\n' >"$work/src/small.txt"

# The two listings of COUNT files, as servers send them (CR LF).
/usr/bin/python3 - "$work" "$count" <<'PY'
import sys
work, count = sys.argv[1], int(sys.argv[2])
with open(work + "/listing.mlsd", "wb") as m, open(work + "/listing.list", "wb") as l:
    for i in range(count):
        size = 100 + i % 4000
        m.write(b"type=file;size=%d;modify=20261216120000;unix.mode=0644; file%07d.txt\r\n" % (size, i))
        l.write(b"-rw-r--r--   1 owner    group    %8d Dec 16 12:00 file%07d.txt\r\n" % (size, i))
PY

write_task() {
    printf '[Global]\nDestination=ours\nDestMode=2\nCompress=0\nCompressAsZip=0\nLogFile=1\nDirCount=1\nFtpBackup=1\n' >"$work/task.buj"
    printf '\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' "$work/src" >>"$work/task.buj"
    printf '\n[Ftp]\nHost=127.0.0.1\nPort=%s\nSubDir=/ours\nChangeNames=0\n' "$port" >>"$work/task.buj"
}

printf '%-24s %4s %9s %12s\n' "shape ($count entries)" exit seconds "peak KiB"
for shape in "${shapes[@]}"; do
    case "$shape" in
        mlsd) start_ftp_server --mlsd-file "$work/listing.mlsd" --canned-dir /ours ;;
        list) start_ftp_server --shape list --list-file "$work/listing.list" --canned-dir /ours ;;
        *) echo "ftp_listing.sh: unknown shape $shape" >&2; exit 2 ;;
    esac
    write_task
    for r in $(seq "$rounds"); do
        rm -f "$work/served/ours/small.txt"
        rc=0
        t0="$(date +%s.%N)"
        /usr/bin/time -f %M -o "$work/rss" "$program" -ini:"$work/settings/Voskarex.ini" -force "$work/task.buj" \
            >"$work/out" 2>&1 || rc=$?
        t1="$(date +%s.%N)"
        printf '%-24s %4s %9s %12s\n' "$shape" "$rc" "$(awk -v x="$t0" -v y="$t1" 'BEGIN{printf "%.1f", y-x}')" \
            "$(tail -n 1 "$work/rss")"
        [ "$rc" -eq 0 ] || { echo "ftp_listing.sh: the $shape run ended $rc" >&2; tail -5 "$work/out" >&2; exit 1; }
        cmp -s "$work/src/small.txt" "$work/served/ours/small.txt" ||
            { echo "ftp_listing.sh: the $shape run did not upload its file" >&2; exit 1; }
    done
    stop_ftp_server
done
