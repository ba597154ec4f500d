#!/usr/bin/env bash
# FTP upload of FILES (default 2000) small files in FOLDERS (default 20)
# folders to a loopback server (the tests' pyftpdlib server, anonymous
# login, no TLS): a Voskarex backup task onto the server ("-force", plain
# copies) against "lftp mirror -R" of the same tree.
#
# First one run of each against a server that records every command it
# receives: the commands are counted by verb and printed side by side.
# Then ROUNDS (default 5) timed rounds, ours and the peer interleaved (their
# order alternates); the uploaded folders are removed and the disk synced,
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
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/release}"
rounds="${ROUNDS:-5}"
files="${FILES:-2000}"
folders="${FOLDERS:-20}"
timer="${TIMER:-0.5}"
server_script="$root/tests/net/integration/ftp_server.py"

for tool in lftp /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "ftp_upload.sh: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
    { echo "ftp_upload.sh: python3-pyftpdlib missing (scripts/setup installs it)" >&2; exit 1; }

. "$root/bench/lib.sh"
release_program "$build" Voskarex

work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-ftp.XXXXXX")"
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT
mkdir -p "$work/settings" "$work/served"

/usr/bin/python3 - "$work/src" "$files" "$folders" <<'PY'
import os, random, sys
base, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(36)
for i in range(count):
    d = os.path.join(base, f"d{i % folders:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:06d}.txt"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(100, 4000)))
PY

# start_server [ARG...]: the loopback server on a free port (sets port).
start_server() {
    stop_server
    coproc SERVER { exec /usr/bin/python3 "$server_script" --root "$work/served" --user bench --password bench \
        --anonymous "$@" 2>>"$work/server.err"; }
    server_pid=$SERVER_PID
    local line=""
    read -r -t 30 line <&"${SERVER[0]}" || true
    port="${line#PORT }"
    [ -n "$line" ] && [ "$port" != "$line" ] || { echo "ftp_upload.sh: the server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
}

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
check_upload() {
    local side="$1"
    if ! diff -r "$work/src" "$work/served/$side" >"$work/diff" 2>&1; then
        echo "ftp_upload.sh: the $side upload differs from the source" >&2
        head "$work/diff" >&2
        exit 1
    fi
}

# ---------------------------------------------------------- command counts
start_server --record "$work/record.ours"
write_task
commands
prepare ours
"${ours[@]}" >"$work/out" 2>&1 || { echo "ftp_upload.sh: our run failed" >&2; tail -5 "$work/out" >&2; exit 1; }
check_upload ours
stop_server
start_server --record "$work/record.peer"
commands
"${peer[@]}" >"$work/out" 2>&1 || { echo "ftp_upload.sh: lftp failed" >&2; tail -5 "$work/out" >&2; exit 1; }
check_upload peer
stop_server

count() { awk '{print toupper($1)}' "$1" | sort | uniq -c | awk '{print $2, $1}'; }
count "$work/record.ours" >"$work/count.ours"
count "$work/record.peer" >"$work/count.peer"
echo "commands received by the server ($files files in $folders folders): verb, ours, lftp"
join -a1 -a2 -e 0 -o 0,1.2,2.2 <(sort "$work/count.ours") <(sort "$work/count.peer") |
    awk '{printf "  %-5s %7d %7d\n", $1, $2, $3; o += $2; p += $3} END{printf "  %-5s %7d %7d\n", "all", o, p}'
echo "logins (USER): ours $(grep -c '^USER' "$work/record.ours" || true), lftp $(grep -c '^USER' "$work/record.peer" || true)"
echo

# ---------------------------------------------------------------- timings
start_server
write_task
commands
rm -f "$work/ftp.ours" "$work/ftp.peer"
for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
        prepare ours; run ftp.ours "${ours[@]}"; prepare peer; run ftp.peer "${peer[@]}"
    else
        prepare peer; run ftp.peer "${peer[@]}"; prepare ours; run ftp.ours "${ours[@]}"
    fi
done
check_upload ours
check_upload peer

read -r om omin omax < <(stats "$work/ftp.ours" 1 "$timer")
read -r pm pmin pmax < <(stats "$work/ftp.peer" 1)
read -r orss _ _ < <(stats "$work/ftp.ours" 2)
read -r prss _ _ < <(stats "$work/ftp.peer" 2)
printf '%-6s %27s %27s %7s %8s %8s\n' case "ours median (min..max)" "lftp median (min..max)" ratio RSSus RSSpeer
awk -v om="$om" -v omin="$omin" -v omax="$omax" -v pm="$pm" -v pmin="$pmin" -v pmax="$pmax" \
    -v orss="$orss" -v prss="$prss" \
    'BEGIN{ printf "%-6s %8.3f (%6.3f..%6.3f) %8.3f (%6.3f..%6.3f) %6.2fx %8.0f %8.0f  target <=1.2x\n",
            "ftp", om, omin, omax, pm, pmin, pmax, om / pm, orss, prss }'

# ------------------------------------------- a server that keeps no times
# The same upload, ours only, to a server that refuses MFMT and SITE CHMOD
# (the times meant go to the record in the settings folder) against one
# that keeps them, interleaved. Target: within 1.5x.
rm -f "$work/ftp.kept" "$work/ftp.unkept"
for r in $(seq "$rounds"); do
    for shape in kept unkept; do
        if [ $((r % 2)) -eq 0 ]; then shape=$([ "$shape" = kept ] && echo unkept || echo kept); fi
        if [ "$shape" = kept ]; then start_server; else start_server --shape nostamp; fi
        write_task
        commands
        prepare ours
        rm -rf "$work/settings/FtpTimes"
        run "ftp.$shape" "${ours[@]}"
    done
done
check_upload ours
stop_server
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
start_server --shape nostamp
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
stop_server
read -r sm _ _ < <(stats "$work/rec.small" 1 "$timer")
read -r lm _ _ < <(stats "$work/rec.large" 1 "$timer")
read -r srss _ _ < <(stats "$work/rec.small" 2)
read -r lrss _ _ < <(stats "$work/rec.large" 2)
echo
printf 'record of 3 entries: %.3f s, %s KiB; of %s MB: %.3f s, %s KiB (peak RSS)\n' "$sm" "$srss" "$record_mb" "$lm" "$lrss"
