#!/usr/bin/env bash
# FTP upload of FILES (default 2000) small files in FOLDERS (default 20)
# folders to a loopback server (the tests' pyftpdlib server, anonymous
# login, no TLS): a Voskarex backup task onto the server ("-force", plain
# copies) against "lftp mirror -R" of the same tree.
#
# First one run of each against a server that records every command it
# receives: the commands are counted by verb and printed side by side.
# Then ROUNDS (default 5) timed rounds on each server shape, ours and the
# peer interleaved (their order alternates, each run waits for the
# loopback's closing connections to drain); the uploaded folders are removed and the disk synced,
# untimed, before each timed run. Prints median and min..max seconds, the
# ratio of the medians and the peak RSS (KiB). Our times have the designed
# 0.5 s start timer subtracted (TIMER=0 keeps it). The server runs on the
# same machine and takes its share of the time on both sides; the machine
# may be shared: compare ratios, not absolute times. Then our upload to a
# server that keeps no times against one that does, and the cost of a large
# record of times.
#
#   bench/ftp_upload.sh
#   PROGRAM=path/to/Voskarex bench/ftp_upload.sh   (a build left as it is)
#   SHAPES="ftp nostamp" bench/ftp_upload.sh       (those timed rows only)
#   REPLY_DELAY=5 bench/ftp_upload.sh              (every reply 5 ms late, as
#                                                   a server on a LAN gives)
#   EXTRAS=0 bench/ftp_upload.sh                   (no rows after the timed ones)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/bench/lib.sh"
ftp_bench_setup vx-ftp
make_ftp_tree "$work/src" "$files" "$folders"

# The task: plain copies of src into /ours on the server.
write_task() {
    printf '[Global]\nDestination=ours\nDestMode=2\nCompress=0\nCompressAsZip=0\nLogFile=1\nDirCount=1\nFtpBackup=1\n' >"$work/task.buj"
    printf '\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' "$work/src" >>"$work/task.buj"
    printf '\n[Ftp]\nHost=127.0.0.1\nPort=%s\nSubDir=/ours\nChangeNames=0\n' "$port" >>"$work/task.buj"
}

prepare() { rm -rf "$work/served/$1"; sync; }

# The two commands as arrays: /usr/bin/time runs no shell function.
commands() {
    ours=("$program" -ini:"$work/settings/Voskarex.ini" -force "$work/task.buj")
    peer=(lftp -c "set ftp:ssl-allow no; set net:max-retries 1; open -u anonymous,bench -p $port 127.0.0.1; mirror -R '$work/src' /peer")
}

# Both sides complete? Every file under its name with its bytes.
check_upload() { same_tree "$work/src" "$work/served/$1" "the $1 upload"; }

# ---------------------------------------------------------- command counts
start_ftp_server --record "$work/record.ours"
write_task
commands
prepare ours
"${ours[@]}" >"$work/out" 2>&1 || { echo "ftp_upload.sh: our run failed" >&2; tail -5 "$work/out" >&2; exit 1; }
check_upload ours
stop_ftp_server
start_ftp_server --record "$work/record.peer"
commands
"${peer[@]}" >"$work/out" 2>&1 || { echo "ftp_upload.sh: lftp failed" >&2; tail -5 "$work/out" >&2; exit 1; }
check_upload peer
stop_ftp_server

ftp_command_table "$files"

# ---------------------------------------------------------------- timings
# Against lftp with the same safety (a temporary name, then the rename:
# "xfer:use-temp-file") on the server that keeps times and on the LIST-only
# one; against plain "mirror -R" on the server that keeps no times (lftp
# does not try to set them there).
safe_peer() {
    peer=(lftp -c "set ftp:ssl-allow no; set net:max-retries 1; set xfer:use-temp-file yes; open -u anonymous,bench -p $port 127.0.0.1; mirror -R '$work/src' /peer")
}
timed_pairs() { # LABEL PEER-SETUP SERVER-ARG...
    local label="$1" setup="$2"; shift 2
    start_ftp_server "$@"
    write_task
    commands
    "$setup"
    rm -f "$work/$label.ours" "$work/$label.peer"
    rm -f "$work/$label.base"
    for r in $(seq "$rounds"); do
        if [ $((r % 2)) -eq 1 ]; then
            prepare ours; rm -rf "$work/settings/FtpTimes"; run "$label.ours" "${ours[@]}"
            [ -z "$base_program" ] || { prepare ours; rm -rf "$work/settings/FtpTimes"; run_base "$label" "${ours[@]}"; }
            prepare peer; run "$label.peer" "${peer[@]}"
        else
            prepare peer; run "$label.peer" "${peer[@]}"
            [ -z "$base_program" ] || { prepare ours; rm -rf "$work/settings/FtpTimes"; run_base "$label" "${ours[@]}"; }
            prepare ours; rm -rf "$work/settings/FtpTimes"; run "$label.ours" "${ours[@]}"
        fi
    done
    check_upload ours
    check_upload peer
}
shapes=(${SHAPES:-ftp full list nostamp safenostamp})
for shape in "${shapes[@]}"; do
    case "$shape" in
        ftp) timed_pairs ftp true ;;
        full) timed_pairs full safe_peer ;;
        list) timed_pairs list safe_peer --shape list ;;
        nostamp) timed_pairs nostamp true --shape nostamp ;;
        safenostamp) timed_pairs safenostamp safe_peer --shape nostamp ;;
        *) echo "ftp_upload.sh: unknown shape $shape" >&2; exit 2 ;;
    esac
done
stop_ftp_server

# Against plain lftp: on a server that answers late round trips decide.
plain_full=1.3 plain_nostamp=1.3
if [ -n "${REPLY_DELAY:-}" ]; then
    echo "every reply of the server ${REPLY_DELAY} ms late"
    plain_full=1.0 plain_nostamp=1.1
fi
for shape in "${shapes[@]}"; do
    case "$shape" in
        ftp) ftp_ratio_row ftp "$timer" "$plain_full"
             echo "  (plain lftp mirror -R, server keeping times)" ;;
        full) ftp_ratio_row full "$timer" 1.1
              echo "  (lftp with xfer:use-temp-file, server keeping times)" ;;
        list) ftp_ratio_row list "$timer" 1.1
              echo "  (lftp with xfer:use-temp-file, LIST-only server)" ;;
        nostamp) ftp_ratio_row nostamp "$timer" "$plain_nostamp"
                 echo "  (plain lftp mirror -R, server keeping no times)" ;;
        safenostamp) ftp_ratio_row safenostamp "$timer" 1.0
                     echo "  (lftp with xfer:use-temp-file, server keeping no times)" ;;
    esac
done
# EXTRAS=0: the timed rows alone.
[ "${EXTRAS:-1}" = 1 ] || exit 0

# ------------------------------------------- a server that keeps no times
# The same upload, ours only, to a server that refuses MFMT and SITE CHMOD
# (the times meant go to the record in the settings folder) against one
# that keeps them, interleaved. Target: within 1.5x.
rm -f "$work/ftp.kept" "$work/ftp.unkept"
for r in $(seq "$rounds"); do
    for shape in kept unkept; do
        if [ $((r % 2)) -eq 0 ]; then shape=$([ "$shape" = kept ] && echo unkept || echo kept); fi
        if [ "$shape" = kept ]; then start_ftp_server; else start_ftp_server --shape nostamp; fi
        write_task
        commands
        prepare ours
        rm -rf "$work/settings/FtpTimes"
        run "ftp.$shape" "${ours[@]}"
    done
done
check_upload ours
stop_ftp_server
read -r km kmin kmax < <(stats "$work/ftp.kept" 1 "$timer")
read -r um umin umax < <(stats "$work/ftp.unkept" 1 "$timer")
echo
printf '%-8s %27s %27s %7s\n' case "keeps times (min..max)" "keeps none (min..max)" ratio
awk -v km="$km" -v kmin="$kmin" -v kmax="$kmax" -v um="$um" -v umin="$umin" -v umax="$umax" \
    'BEGIN{ printf "%-8s %8.3f (%6.3f..%6.3f) %8.3f (%6.3f..%6.3f) %6.2fx  target <=1.5x\n",
            "no MFMT", km, kmin, kmax, um, umin, umax, um / km }'

# --------------------------------------------------- a large record's cost
# A folder of three files whose record holds RECORD_MB (default 100) MB of
# entries of other names: a run that finds the three up to date, against the
# same run with a record of their three entries only. Peak RSS and time.
record_mb="${RECORD_MB:-100}"
rm -rf "$work/src" "$work/settings/FtpTimes" "$work/served/ours"
mkdir -p "$work/src"
for i in 1 2 3; do printf 'file %s\n' "$i" >"$work/src/small$i.txt"; done
start_ftp_server --shape nostamp
write_task
commands
"${ours[@]}" >"$work/out" 2>&1 || { echo "ftp_upload.sh: the record's first run failed" >&2; exit 1; }
record_file="$(ls "$work/settings/FtpTimes"/*.txt)"
cp "$record_file" "$work/record.small"
rm -f "$work/rec.small" "$work/rec.large"
/usr/bin/python3 - "$work/record.large" "$record_file" "$record_mb" <<'PY'
import sys
out, base, mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(base, "rb") as f:
    data = f.read()
with open(out, "wb") as f:
    f.write(data)
    line, i, size = b"", 0, len(data)
    while size < mb * 1024 * 1024:
        line = b"other%09d.txt\t1765000000\t1650067200000\t-\n" % i
        f.write(line)
        size += len(line)
        i += 1
PY
for r in $(seq "$rounds"); do
    cp "$work/record.small" "$record_file"; sync; run rec.small "${ours[@]}"
    cp "$work/record.large" "$record_file"; sync; run rec.large "${ours[@]}"
done
stop_ftp_server
read -r sm _ _ < <(stats "$work/rec.small" 1 "$timer")
read -r lm _ _ < <(stats "$work/rec.large" 1 "$timer")
read -r srss _ _ < <(stats "$work/rec.small" 2)
read -r lrss _ _ < <(stats "$work/rec.large" 2)
echo
printf 'record of 3 entries: %.3f s, %s KiB; of %s MB: %.3f s, %s KiB (peak RSS)\n' "$sm" "$srss" "$record_mb" "$lm" "$lrss"
