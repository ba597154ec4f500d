#!/usr/bin/env bash
# FTP restore of FILES (default 2000) small files in FOLDERS (default 20)
# folders from a loopback server (the tests' pyftpdlib server, anonymous
# login, no TLS): a Voskarex restore task ("-restore", plain copies laid on
# the server as an upload leaves them) against "lftp mirror" of the same
# folder.
#
# First one run of each against a server that records every command it
# receives: the commands are counted by verb and printed side by side, with
# the commands per file. Then ROUNDS (default 5) timed rounds, ours and the
# peer interleaved (their order alternates); the target folders are removed
# and the disk synced, untimed, before each timed run. Prints median and
# min..max seconds, the ratio of the medians and the peak RSS (KiB). Our
# times have the designed 0.5 s start timer subtracted (TIMER=0 keeps it).
# The server runs on the same machine and takes its share of the time on
# both sides; the machine may be shared: compare ratios, not absolute times.
#
#   bench/ftp_restore.sh
#   PROGRAM=path/to/Voskarex bench/ftp_restore.sh   (a build left as it is)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/bench/lib.sh"
ftp_bench_setup vx-ftprestore
# The tree of ftp_upload.sh, stored on the server as plain copies are.
make_ftp_tree "$work/served/bak" "$files" "$folders"

# The task: everything of /bak into out-ours, overwriting.
write_task() {
    printf '[Restore]\nFtpBackup=1\nOrigin=0\nDestDir=%s\nOverwrite=0\nLogFile=1\nLogName=%s\n' \
        "$work/out-ours" "$work/restore.log" >"$work/restore.rsj"
    printf '\n[Ftp]\nHost=127.0.0.1\nPort=%s\nSubDir=/bak\nChangeNames=0\n' "$port" >>"$work/restore.rsj"
}

check_restore() { same_tree "$work/served/bak" "$work/out-$1" "the $1 restore"; }

# Each run is checked before the next one empties the targets.
prepare() {
    local side
    for side in ours peer; do
        if [ -d "$work/out-$side" ]; then check_restore "$side"; fi
    done
    rm -rf "$work/out-ours" "$work/out-peer"
    sync
}

commands() {
    ourcmd=("$program" -ini:"$work/settings/Voskarex.ini" -restore "$work/restore.rsj")
    peercmd=(lftp -c "set ftp:ssl-allow no; set net:max-retries 1; open -u anonymous,bench -p $port 127.0.0.1; mirror /bak '$work/out-peer'")
}

# ---------------------------------------------------------- command counts
start_ftp_server --record "$work/record.ours"
write_task
commands
prepare
"${ourcmd[@]}" >"$work/out" 2>&1 || { echo "ftp_restore.sh: our run failed" >&2; tail -5 "$work/out" >&2; tail -20 "$work/restore.log" >&2; exit 1; }
check_restore ours
stop_ftp_server
start_ftp_server --record "$work/record.peer"
commands
"${peercmd[@]}" >"$work/out" 2>&1 || { echo "ftp_restore.sh: lftp failed" >&2; tail -5 "$work/out" >&2; exit 1; }
check_restore peer
stop_ftp_server

ftp_command_table "$files"

# ---------------------------------------------------------------- timings
start_ftp_server
write_task
commands
pair_rounds restore
prepare

ftp_ratio_row restore "$timer" 1.3
