# Shared by the bench scripts (sourced). They set root, and work before
# calling run.

# release_program BUILD TARGET...: sets program to PROGRAM when given, else
# builds TARGETs (Voskarex first) as a Release build into BUILD, through
# ccache where there is one, and sets program to its Voskarex.
release_program() {
    local build="$1"; shift
    program="${PROGRAM:-}"
    [ -z "$program" ] || return 0
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON \
        "${launcher[@]}" >/dev/null
    cmake --build "$build" -j4 --target "$@" >/dev/null
    program="$build/bin/Voskarex"
}

# drain_loopback: waits (at most DRAIN_SECS, default 120) until fewer than
# DRAIN_BELOW (default 1000) TCP connections wait to close: thousands of
# data connections of earlier runs linger in TIME-WAIT for a minute, and
# past about 30,000 they stall the next run of either side.
drain_loopback() {
    local below="${DRAIN_BELOW:-1000}" deadline=$((SECONDS + ${DRAIN_SECS:-120}))
    while [ "$(ss -tan state time-wait 2>/dev/null | wc -l)" -ge "$below" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 1
    done
}

# run LABEL CMD...: one timed run, after the loopback has drained; appends
# "seconds rss" to $work/LABEL.
run() {
    local label="$1"; shift
    local t0 t1 rc=0
    drain_loopback
    t0="$(date +%s.%N)"
    /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>&1 || rc=$?
    t1="$(date +%s.%N)"
    if [ "$rc" -ne 0 ]; then
        echo "$(basename "$0"): $label failed ($rc): $*" >&2
        tail -5 "$work/out" >&2
        exit 1
    fi
    echo "$(awk -v x="$t0" -v y="$t1" 'BEGIN{printf "%.4f", y-x}') $(tail -n 1 "$work/rss")" >> "$work/$label"
}

# stats FILE COLUMN [OFFSET]: "median min max" of a column, less OFFSET.
stats() {
    awk -v c="$2" -v off="${3:-0}" '{print $c - off}' "$1" | sort -g |
        awk '{v[NR]=$1} END{m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; print m, v[1], v[NR]}'
}

# make_small_tree DIR COUNT: COUNT small files (100-4,000 random bytes),
# 100 per folder, always the same (unless DIR is there).
make_small_tree() {
    [ -d "$1" ] && return
    /usr/bin/python3 - "$1" "$2" <<'PY'
import os, random, sys
base, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(36)
for i in range(count):
    d = os.path.join(base, f"d{i // 10000:02d}", f"e{i // 100 % 100:02d}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:06d}.txt"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(100, 4000)))
PY
}

# make_mixed_tree DIR [BYTES]: the mixed tree of the benchmarks in DIR (left
# as it is when there): a copy of /usr/include (many real small files) and
# four files of BYTES (default 32 MB) taken from the system's libraries and
# programs. Links are left out, so every tool handles the same files.
make_mixed_tree() {
    local dir="$1" size="${2:-33554432}" i libs
    [ -d "$dir" ] && return
    mkdir -p "$dir/include" "$dir/big"
    cp -a /usr/include/. "$dir/include/"
    find "$dir" -type l -delete
    mapfile -t libs < <(find /usr/lib /usr/bin -type f -size +64k 2>/dev/null | sort)
    for i in 1 2 3 4; do
        printf '%s\0' "${libs[@]}" | xargs -0 cat 2>/dev/null | tail -c +$(( (i - 1) * size + 1 )) |
            head -c "$size" > "$dir/big/file$i.bin" || true
    done
}

# A second build beside ours: BASE_PROGRAM (a Voskarex; bench/against.sh
# sets it) runs in every round of a case too, on our side of the bench (our
# preparation, our command with the program swapped), between ours and the
# peer: right after ours in one round, right before it in the next. Its
# times go into $work/CASE.base; each table row is followed by one of ours
# against it, pair by pair, also appended to BASE_ROWS when set.
base_program="${BASE_PROGRAM:-}"

# run_base LABEL CMD...: with a base, one timed run of CMD with our program
# swapped for the base's, appended to $work/LABEL.base.
run_base() {
    [ -n "$base_program" ] || return 0
    local label="$1" a
    shift
    local cmd=()
    for a in "$@"; do
        if [ "$a" = "$program" ]; then cmd+=("$base_program"); else cmd+=("$a"); fi
    done
    run "$label.base" "${cmd[@]}"
}

# base_row CASE [OFFSET]: with a base, ours against it: the medians (less
# OFFSET seconds on both sides) and the median and range of the ratios of
# the pairs; a ratio above 1.05 is marked.
base_row() {
    [ -n "$base_program" ] && [ -s "$work/$1.base" ] || return 0
    local line
    line="$(paste -d ' ' <(awk '{print $1}' "$work/$1.ours") <(awk '{print $1}' "$work/$1.base") |
        awk -v c="$1" -v off="${2:-0}" '
            { o[NR] = $1 - off; b[NR] = $2 - off; r[NR] = (b[NR] > 0 ? o[NR] / b[NR] : 0) }
            function median(v, n,   i, j, t) {
                for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
                return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            }
            END {
                om = median(o, NR); bm = median(b, NR); rm = median(r, NR)
                printf "%s %.3f %.3f %.3f %.3f %.3f %d %s", c, om, bm, rm, r[1], r[NR], NR, (rm > 1.05 ? "SLOWER" : "ok")
            }')"
    read -r _ om bm rm rmin rmax n flag <<<"$line"
    printf '  against the base: %.3f / %.3f s, %.2fx (%.2f..%.2f), %d pairs%s\n' "$om" "$bm" "$rm" "$rmin" "$rmax" "$n" \
        "$([ "$flag" = ok ] || echo "  SLOWER than the base by more than 5 %")"
    [ -z "${BASE_ROWS:-}" ] || echo "$line" >>"$BASE_ROWS"
}

# pair_rounds CASE: ROUNDS rounds of the arrays ourcmd and peercmd, their
# order alternating, the caller's prepare run untimed before each timed run;
# the times go into $work/CASE.ours and $work/CASE.peer (and the base's).
pair_rounds() {
    local c="$1" r
    rm -f "$work/$c.ours" "$work/$c.peer" "$work/$c.base"
    for r in $(seq "$rounds"); do
        if [ $((r % 2)) -eq 1 ]; then
            prepare; run "$c.ours" "${ourcmd[@]}"
            [ -z "$base_program" ] || { prepare; run_base "$c" "${ourcmd[@]}"; }
            prepare; run "$c.peer" "${peercmd[@]}"
        else
            prepare; run "$c.peer" "${peercmd[@]}"
            [ -z "$base_program" ] || { prepare; run_base "$c" "${ourcmd[@]}"; }
            prepare; run "$c.ours" "${ourcmd[@]}"
        fi
    done
}

# pair_header, pair_row CASE: the table of pair_rounds: median and min..max
# seconds of ours and of the peer, the ratio of the medians, peak RSS (KiB).
pair_header() {
    printf '%-8s %27s %27s %7s %8s %8s\n' case "ours median (min..max)" "peer median (min..max)" ratio RSSus RSSpeer
}
pair_row() {
    local c="$1" om omin omax pm pmin pmax orss prss
    read -r om omin omax < <(stats "$work/$c.ours" 1)
    read -r pm pmin pmax < <(stats "$work/$c.peer" 1)
    read -r orss _ _ < <(stats "$work/$c.ours" 2)
    read -r prss _ _ < <(stats "$work/$c.peer" 2)
    awk -v c="$c" -v om="$om" -v omin="$omin" -v omax="$omax" -v pm="$pm" -v pmin="$pmin" -v pmax="$pmax" \
        -v orss="$orss" -v prss="$prss" \
        'BEGIN{ printf "%-8s %8.3f (%6.3f..%6.3f) %8.3f (%6.3f..%6.3f) %6.2fx %8.0f %8.0f\n",
                c, om, omin, omax, pm, pmin, pmax, om / pm, orss, prss }'
    base_row "$c"
}

# The FTP benchmarks (ftp_upload.sh, ftp_restore.sh): the tests' loopback
# pyftpdlib server with anonymous logins and lftp as the peer.
# need_ftp_tools: lftp, /usr/bin/time and pyftpdlib are there, else exits.
need_ftp_tools() {
    local tool
    for tool in lftp /usr/bin/time; do
        command -v "$tool" >/dev/null ||
            { echo "$(basename "$0"): $tool missing (scripts/setup installs it)" >&2; exit 1; }
    done
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
        { echo "$(basename "$0"): python3-pyftpdlib missing (scripts/setup installs it)" >&2; exit 1; }
}

# make_ftp_tree DIR FILES FOLDERS: FILES small files (100-4,000 random
# bytes) spread over FOLDERS folders "dNN", always the same.
make_ftp_tree() {
    /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
base, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(36)
for i in range(count):
    d = os.path.join(base, f"d{i % folders:02d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:06d}.txt"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(100, 4000)))
PY
}

# ftp_bench_setup NAME: what the FTP benches share: their settings from the
# environment (BUILD, ROUNDS, FILES, FOLDERS, TIMER), the peer's tools, the
# Release program, and a work folder (settings, served) named after NAME
# that goes, with the server, when the script ends.
ftp_bench_setup() {
    build="${BUILD:-$root/build/release}"
    rounds="${ROUNDS:-5}"
    files="${FILES:-2000}"
    folders="${FOLDERS:-20}"
    timer="${TIMER:-0.5}"
    need_ftp_tools
    release_program "$build" Voskarex
    work="$(mktemp -d "${TMPDIR:-/var/tmp}/$1.XXXXXX")"
    trap 'stop_ftp_server; rm -rf "$work"' EXIT
    mkdir -p "$work/settings" "$work/served"
}

# start_ftp_server [ARG...]: the server on a free port serving
# $work/served (sets port and server_pid); stop_ftp_server ends it. The
# caller's EXIT trap calls stop_ftp_server. REPLY_DELAY=MS: every reply
# MS milliseconds late, as from a server on a network.
server_pid=""
stop_ftp_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
start_ftp_server() {
    stop_ftp_server
    coproc SERVER { exec /usr/bin/python3 "$root/tests/net/integration/ftp_server.py" --root "$work/served" \
        --user bench --password bench --anonymous ${REPLY_DELAY:+--reply-delay "$REPLY_DELAY"} "$@" \
        2>>"$work/server.err"; }
    server_pid=$SERVER_PID
    local line=""
    read -r -t 30 line <&"${SERVER[0]}" || true
    port="${line#PORT }"
    [ -n "$line" ] && [ "$port" != "$line" ] ||
        { echo "$(basename "$0"): the server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
}

# count_verbs RECORD: "VERB count" lines of a server's record of commands.
count_verbs() { awk '{print toupper($1)}' "$1" | sort | uniq -c | awk '{print $2, $1}'; }

# ftp_command_table FILES: the commands the server recorded of one run of
# each side ($work/record.ours, $work/record.peer), by verb side by side,
# in all and per file, and the logins.
ftp_command_table() {
    count_verbs "$work/record.ours" >"$work/count.ours"
    count_verbs "$work/record.peer" >"$work/count.peer"
    echo "commands received by the server ($1 files): verb, ours, lftp"
    join -a1 -a2 -e 0 -o 0,1.2,2.2 <(sort "$work/count.ours") <(sort "$work/count.peer") |
        awk -v n="$1" '{printf "  %-5s %7d %7d\n", $1, $2, $3; o += $2; p += $3}
            END{printf "  %-5s %7d %7d\n  per file %.2f %.2f\n", "all", o, p, o / n, p / n}'
    echo "logins (USER): ours $(grep -c '^USER' "$work/record.ours" || true), lftp $(grep -c '^USER' "$work/record.peer" || true)"
    echo
}

# ftp_ratio_row CASE TIMER TARGET: the table row of $work/CASE.ours against
# $work/CASE.peer (lftp), ours less TIMER seconds.
ftp_ratio_row() {
    local om omin omax pm pmin pmax orss prss
    read -r om omin omax < <(stats "$work/$1.ours" 1 "$2")
    read -r pm pmin pmax < <(stats "$work/$1.peer" 1)
    read -r orss _ _ < <(stats "$work/$1.ours" 2)
    read -r prss _ _ < <(stats "$work/$1.peer" 2)
    printf '%-8s %27s %27s %7s %8s %8s\n' case "ours median (min..max)" "lftp median (min..max)" ratio RSSus RSSpeer
    awk -v c="$1" -v t="$3" -v om="$om" -v omin="$omin" -v omax="$omax" -v pm="$pm" -v pmin="$pmin" -v pmax="$pmax" \
        -v orss="$orss" -v prss="$prss" \
        'BEGIN{ printf "%-8s %8.3f (%6.3f..%6.3f) %8.3f (%6.3f..%6.3f) %6.2fx %8.0f %8.0f  target <=%sx\n",
                c, om, omin, omax, pm, pmin, pmax, om / pm, orss, prss, t }'
    base_row "$1" "$2"
}

# same_tree WANT GOT WHAT: exits unless GOT holds WANT's files with their
# bytes, naming WHAT.
same_tree() {
    if ! diff -r "$1" "$2" >"$work/diff" 2>&1; then
        echo "$(basename "$0"): $3 differs" >&2
        head "$work/diff" >&2
        exit 1
    fi
}
