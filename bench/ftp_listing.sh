#!/usr/bin/env bash
# Peak memory of the runs that read a server folder listing COUNT (default
# 1,000,000) entries: the tests' loopback pyftpdlib server answers MLSD
# (shape "mlsd") or LIST (shape "list", a server without MLSD) of that
# folder with a canned listing of COUNT files, so no folder of 10^6 real
# files is needed. Each run's exit code, seconds and peak RSS (KiB):
#
#   backup   a backup task uploads one small file into the folder (plain
#            copies, "-force"): it lists the folder, reads every entry into
#            what it keeps of it, looks for leftovers of killed runs among
#            them and uploads its file.
#   restore  a restore task of the folder into an empty target: it lists
#            the folder and makes the list of every file it restores. The
#            server holds back the first RETR and the run is cancelled
#            there (SIGTERM, exit 5): the listed files do not exist, and
#            10^6 downloads would take longer than a bench should (and run
#            the loopback out of ports). The list is whole by then. FULL=1
#            with a small COUNT restores every file of a folder of real
#            empty files instead, to the end. A restore writes a large
#            folder in pieces as it scans it: HOLD_SKIP=N lets the first N
#            downloads pass (each fails: the canned files do not exist) and
#            cancels at the next, pieces later (exit 4: the failed files).
#            On the LIST server the scan asks MDTM of every file (a LIST
#            line tells only the minute): above 10^5 entries that restore
#            is left out (10^6 round trips; LIST_RESTORE=1 runs it).
#   verify   a verify task compares the folder with an empty reference
#            folder: every listed file is walked, counted and reported
#            "reference file not found" (no download).
#
# Target: at most 192 MiB for 10^6 entries, each run. Memory does not
# depend on the machine's load; the seconds do. The canned listings take
# about 80 MB each on disk while the script runs.
#
#   bench/ftp_listing.sh [backup|restore|verify...]
#   COUNT=100000 SHAPES=mlsd bench/ftp_listing.sh restore
#   FULL=1 COUNT=20000 bench/ftp_listing.sh restore
#   HOLD_SKIP=3000 SHAPES=mlsd bench/ftp_listing.sh restore
#   PROGRAM=path/to/Voskarex bench/ftp_listing.sh   (a build left as it is)
#   WRAP="heaptrack -o FILE" bench/ftp_listing.sh restore   (a tool around each run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
count="${COUNT:-1000000}"
rounds="${ROUNDS:-1}"
full="${FULL:-0}"
read -r -a shapes <<<"${SHAPES:-mlsd list}"
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(backup restore verify)

. "$root/bench/lib.sh"
need_ftp_tools
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-listing.XXXXXX")"
trap 'stop_ftp_server; rm -rf "$work"' EXIT
mkdir -p "$work/settings" "$work/served/bak" "$work/src" "$work/ref"
printf 'one small file\n' >"$work/src/small.txt"

# The two listings of COUNT files, as servers send them (CR LF); with FULL
# the restored folder holds COUNT real empty files and is listed as it is.
/usr/bin/python3 - "$work" "$count" "$full" <<'PY'
import os, sys
work, count, full = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
if full:
    for i in range(count):
        open("%s/served/bak/file%07d.txt" % (work, i), "wb").close()
    sys.exit(0)
with open(work + "/listing.mlsd", "wb") as m, open(work + "/listing.list", "wb") as l:
    for i in range(count):
        size = 100 + i % 4000
        m.write(b"type=file;size=%d;modify=20261216120000;unix.mode=0644; file%07d.txt\r\n" % (size, i))
        l.write(b"-rw-r--r--   1 owner    group    %8d Dec 16 12:00 file%07d.txt\r\n" % (size, i))
PY

ftp_section() { printf '\n[Ftp]\nHost=127.0.0.1\nPort=%s\nSubDir=%s\nChangeNames=0\n' "$port" "$1"; }
write_tasks() {
    printf '[Global]\nDestination=ours\nDestMode=2\nCompress=0\nCompressAsZip=0\nLogFile=1\nDirCount=1\nFtpBackup=1\n' >"$work/task.buj"
    printf '\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' "$work/src" >>"$work/task.buj"
    ftp_section /bak >>"$work/task.buj"
    printf '[Restore]\nFtpBackup=1\nOrigin=0\nDestDir=%s\nOverwrite=0\nLogFile=0\n' "$work/out" >"$work/restore.rsj"
    ftp_section /bak >>"$work/restore.rsj"
    printf '[Verify]\nFtpBackup=1\nOrigin=0\nDestDir=%s\nLogFile=0\n' "$work/ref" >"$work/verify.vfj"
    ftp_section /bak >>"$work/verify.vfj"
}

# measure RUN SHAPE: one run; prints its row.
measure() {
    local run="$1" shape="$2" rc=0 t0 t1 pid child args want=0
    case "$run" in
        backup) args=(-force "$work/task.buj"); rm -f "$work/served/bak/small.txt" ;;
        restore) args=(-restore "$work/restore.rsj"); rm -rf "$work/out" "$work/held"
                 [ "$full" = 1 ] || want=5
                 # The cancel of a run with failed files ends it with errors.
                 [ "${HOLD_SKIP:-0}" = 0 ] || want=4 ;;
        verify) args=(-verify "$work/verify.vfj") ;;
    esac
    drain_loopback
    t0="$(date +%s.%N)"
    /usr/bin/time -f %M -o "$work/rss" ${WRAP:-} "$program" -ini:"$work/settings/Voskarex.ini" "${args[@]}" \
        >"$work/out.txt" 2>&1 &
    pid=$!
    if [ "$run" = restore ] && [ "$full" != 1 ]; then
        # The list is whole once the first download is asked for.
        while [ ! -e "$work/held" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
        child="$(pgrep -P "$pid" || true)"
        [ -z "$child" ] || kill -TERM "$child"
    fi
    wait "$pid" || rc=$?
    t1="$(date +%s.%N)"
    printf '%-8s %-6s %4s %9s %12s\n' "$run" "$shape" "$rc" "$(awk -v x="$t0" -v y="$t1" 'BEGIN{printf "%.1f", y-x}')" \
        "$(tail -n 1 "$work/rss")"
    # A verify ends with errors: no reference file is there.
    case "$run" in
        verify) [ "$rc" -ne 0 ] && grep -q . "$work/rss" ;;
        *) [ "$rc" -eq "$want" ] ;;
    esac || { echo "ftp_listing.sh: the $run run ($shape) ended $rc" >&2; tail -5 "$work/out.txt" >&2; exit 1; }
    if [ "$run" = backup ]; then
        cmp -s "$work/src/small.txt" "$work/served/bak/small.txt" ||
            { echo "ftp_listing.sh: the $shape backup did not upload its file" >&2; exit 1; }
    fi
    if [ "$run" = restore ] && [ "$full" = 1 ]; then
        [ "$(find "$work/out" -type f | wc -l)" -eq "$count" ] ||
            { echo "ftp_listing.sh: the $shape restore did not restore every file" >&2; exit 1; }
    fi
}

printf '%-8s %-6s %4s %9s %12s   (%s entries)\n' run shape exit seconds "peak KiB" "$count"
for shape in "${shapes[@]}"; do
    server_args=()
    [ "$shape" = list ] && server_args=(--shape list)
    if [ "$full" != 1 ]; then
        case "$shape" in
            mlsd) server_args+=(--mlsd-file "$work/listing.mlsd" --canned-dir /bak) ;;
            list) server_args+=(--list-file "$work/listing.list" --canned-dir /bak) ;;
            *) echo "ftp_listing.sh: unknown shape $shape" >&2; exit 2 ;;
        esac
        # The first download is held; a new server for each run.
        server_args+=(--hold RETR --held "$work/held" --hold-skip "${HOLD_SKIP:-0}")
    fi
    for run in "${runs[@]}"; do
        if [ "$run" = restore ] && [ "$shape" = list ] && [ "$count" -gt 100000 ] && [ "${LIST_RESTORE:-0}" != 1 ]; then
            printf '%-8s %-6s %s\n' "$run" "$shape" "left out (an MDTM per file)"
            continue
        fi
        for r in $(seq "$rounds"); do
            start_ftp_server "${server_args[@]}"
            write_tasks
            measure "$run" "$shape"
            stop_ftp_server
        done
    done
done
