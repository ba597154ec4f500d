#!/usr/bin/env bash
# Whole backup runs ("Voskarex -force") side by side with the tools people
# would otherwise use, on two generated trees:
#   mixed  a copy of /usr/include (many real small files) and four files of
#          32 MB taken from the system's libraries
#   small  SMALL_FILES (default 100000) small files, 100 per folder
# Cases (ours vs peer):
#   noop      second run, nothing changed, small tree   rsync -a (no-op)
#   copy      full plain copy, mixed tree               cp -a
#   copysmall full plain copy, small tree               rsync -a
#   copysmallcp full plain copy, small tree             cp -a
#   zip       deflate archive of the mixed tree         zip -r -6
#   aeszip    AES-256 zip archive of the mixed tree     7z a -tzip -mem=AES256
#   empty     a run over an empty folder                rsync -a
#   stream    AE encryption stream, one thread          AES-256-CTR + HMAC-SHA1 (vx_bench)
# Every case runs ROUNDS (default 5) rounds with ours and the peer
# interleaved (their order alternates); destinations are emptied and the
# disk synced, untimed, before each timed run. Prints the median and
# min..max seconds, the ratio of the medians and the peak RSS (KiB). Our
# times have the designed 0.5 s start timer subtracted (TIMER=0 keeps it).
# The machine may be shared: compare ratios, not absolute times.
#
#   bench/compare.sh [case...]      (all cases without arguments)
#   WORK=folder bench/compare.sh ...   (trees kept there for the next call)
#   PROGRAM=path/to/Voskarex bench/compare.sh ...   (a build left as it is:
#   vxtaskpassword and vx_bench are taken from its folder, nothing is built)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$root/build/bench}"
rounds="${ROUNDS:-5}"
small_files="${SMALL_FILES:-100000}"
timer="${TIMER:-0.5}"
password="compare bench password"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(noop copy copysmall zip aeszip empty stream)

for tool in rsync cp zip 7z unzip /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
. "$root/bench/lib.sh"
program="${PROGRAM:-}"
if [ -n "$program" ]; then
    bindir="$(dirname "$program")"
    bench="$bindir/vx_bench"
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON \
        "${launcher[@]}" >/dev/null
    cmake --build "$build" -j4 --target Voskarex vxtaskpassword vx_bench >/dev/null
    program="$build/bin/Voskarex"
    bindir="$build/bin"
    bench="$(find "$build" -type f -name vx_bench -perm -u+x | head -n 1)"
fi

# WORK=folder keeps the trees there for the next call (builds compared on
# the same files); otherwise a temporary folder, removed at the end.
if [ -n "${WORK:-}" ]; then
    work="$WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d "${TMPDIR:-/var/tmp}/vx-compare.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
fi
settings="$work/settings"
mkdir -p "$settings"

# ------------------------------------------------------------------ trees
make_mixed() { make_mixed_tree "$work/mixed"; }

make_small() { make_small_tree "$work/small" "$small_files"; }

# task NAME SOURCE DESTMODE [KEY=VALUE...]: a task file backing up SOURCE
# into $work/dest-NAME. A KEY given replaces its default: the task reader
# takes the first of two equal keys, so a default left above it would win.
task() {
    local -A keys=([Compress]=0 [CompressAsZip]=0 [LogFile]=1 [DirCount]=1)
    local kv
    for kv in "${@:4}"; do keys[${kv%%=*}]="${kv#*=}"; done
    {
        printf '[Global]\nDestination=%s\nDestMode=%s\nZipName=tree\n' "$work/dest-$1" "$3"
        for kv in "${!keys[@]}"; do printf '%s=%s\n' "$kv" "${keys[$kv]}"; done
        printf '\n[Dir000]\nEnabled=1\nBackupMode=1\nSource=%s\n' "$2"
    } > "$work/$1.buj"
}

# --------------------------------------------------------------- measuring

# Our program on a task (an array: /usr/bin/time runs no shell function).
ours=("$program" -ini:"$settings/Voskarex.ini" -force)

settle() { sync; }

# interleave CASE PREPARE OURS-CMD -- PEER-CMD: ROUNDS rounds; PREPARE (a
# function or :) runs untimed before every timed run, with "ours" or "peer",
# and empties that side's destination.
interleave() {
    local name="$1" prepare="$2"; shift 2
    local ourcmd=() peercmd=()
    while [ "$1" != "--" ]; do ourcmd+=("$1"); shift; done
    shift
    peercmd=("$@")
    rm -f "$work/$name.ours" "$work/$name.peer" "$work/$name.base"
    for r in $(seq "$rounds"); do
        if [ $((r % 2)) -eq 1 ]; then
            "$prepare" ours; settle; run "$name.ours" "${ourcmd[@]}"
            [ -z "$base_program" ] || { "$prepare" ours; settle; run_base "$name" "${ourcmd[@]}"; }
            "$prepare" peer; settle; run "$name.peer" "${peercmd[@]}"
        else
            "$prepare" peer; settle; run "$name.peer" "${peercmd[@]}"
            [ -z "$base_program" ] || { "$prepare" ours; settle; run_base "$name" "${ourcmd[@]}"; }
            "$prepare" ours; settle; run "$name.ours" "${ourcmd[@]}"
        fi
    done
}


results=()
report() { # NAME PEER-TEXT TARGET
    local name="$1" peer="$2" target="$3"
    read -r om omin omax < <(stats "$work/$name.ours" 1 "$timer")
    read -r pm pmin pmax < <(stats "$work/$name.peer" 1)
    read -r orss _ _ < <(stats "$work/$name.ours" 2)
    read -r prss _ _ < <(stats "$work/$name.peer" 2)
    results+=("$(awk -v n="$name" -v p="$peer" -v om="$om" -v omin="$omin" -v omax="$omax" \
        -v pm="$pm" -v pmin="$pmin" -v pmax="$pmax" -v orss="$orss" -v prss="$prss" -v t="$target" \
        'BEGIN{ printf "%-9s %8.3f (%6.3f..%6.3f) %8.3f (%6.3f..%6.3f) %6.2fx %7.0f %7.0f  %-6s %s",
                n, om, omin, omax, pm, pmin, pmax, (pm > 0 ? om / pm : 0), orss / 1024, prss / 1024, t, p }')")
    # Each row also as soon as it stands, so a later failure keeps it.
    echo "${results[-1]}" >&2
    local against
    against="$(base_row "$name" "$timer")"
    [ -z "$against" ] || results+=("$against")
}

# check_archive NAME CHECKER...: the archive of the last run passes CHECKER.
check_archive() {
    local name="$1"; shift
    local archive
    archive="$(find "$work/dest-$name" -type f -name '*.zip' | head -n 1)"
    if [ -z "$archive" ] || ! "$@" "$archive" >"$work/check" 2>&1; then
        echo "compare.sh: our $name archive fails $1: ${archive:-none in $work/dest-$name}" >&2
        find "$work/dest-$name" | head >&2
        tail -5 "$work/check" >&2
        exit 1
    fi
}

clear_copy() { if [ "$1" = ours ]; then rm -rf "$work/dest-copy"; else rm -rf "$work/peer-copy"; fi; }
clear_copysmall() { if [ "$1" = ours ]; then rm -rf "$work/dest-copysmall"; else rm -rf "$work/peer-copysmall"; fi; }
# Both sides go: on a RAM disk the kernel's cost of a new file depends on
# how many it already holds, so each run starts from the source alone.
clear_copysmallcp() { rm -rf "$work/dest-copysmallcp" "$work/peer-copysmallcp"; }
clear_zip() { if [ "$1" = ours ]; then rm -rf "$work/dest-zip" "$work/dest-aeszip"; else rm -f "$work/peer.zip"; fi; }

for c in "${cases[@]}"; do
    case "$c" in
    noop)
        make_small
        task noop "$work/small" 2
        rm -rf "$work/dest-noop" "$work/peer-noop"
        "${ours[@]}" "$work/noop.buj" >/dev/null 2>&1
        rsync -a "$work/small/" "$work/peer-noop/"
        interleave noop : "${ours[@]}" "$work/noop.buj" -- rsync -a "$work/small/" "$work/peer-noop/"
        report noop "rsync -a, nothing changed, $small_files files" "<=1.1x"
        ;;
    copy)
        make_mixed
        task copy "$work/mixed" 2
        interleave copy clear_copy "${ours[@]}" "$work/copy.buj" -- cp -a "$work/mixed" "$work/peer-copy"
        report copy "cp -a, mixed tree" "<=1.3x"
        ;;
    copysmall)
        make_small
        task copysmall "$work/small" 2
        interleave copysmall clear_copysmall "${ours[@]}" "$work/copysmall.buj" -- \
            rsync -a "$work/small/" "$work/peer-copysmall/"
        report copysmall "rsync -a, $small_files files" "<=1.2x"
        ;;
    copysmallcp)
        make_small
        task copysmallcp "$work/small" 2
        interleave copysmallcp clear_copysmallcp "${ours[@]}" "$work/copysmallcp.buj" -- \
            cp -a "$work/small" "$work/peer-copysmallcp"
        report copysmallcp "cp -a, $small_files files" "<=1.3x"
        ;;
    zip)
        make_mixed
        task zip "$work/mixed" 4 Compress=1
        interleave zip clear_zip "${ours[@]}" "$work/zip.buj" -- \
            sh -c "cd '$work/mixed' && zip -r -6 -q '$work/peer.zip' ."
        report zip "zip -r -6, mixed tree" "-"
        check_archive zip unzip -tq
        ;;
    aeszip)
        make_mixed
        task aeszip "$work/mixed" 4 Compress=1 Encrypt=3 FixPassword=1
        printf '%s\n' "$password" | "$bindir/vxtaskpassword" "$settings" "$work/aeszip.buj"
        interleave aeszip clear_zip "${ours[@]}" "$work/aeszip.buj" -- \
            sh -c "cd '$work/mixed' && 7z a -tzip -mem=AES256 -p'$password' '$work/peer.zip' . >/dev/null"
        report aeszip "7z a -tzip -mem=AES256, mixed tree" "<=0.4x"
        check_archive aeszip 7z t -p"$password"
        ;;
    empty)
        mkdir -p "$work/emptysrc"
        task empty "$work/emptysrc" 2
        interleave empty : "${ours[@]}" "$work/empty.buj" -- rsync -a "$work/emptysrc/" "$work/peer-empty/"
        report empty "rsync -a, empty folder (ours less the timer)" "<=0.05s"
        ;;
    stream)
        # Throughput, not time: the ratio is ours / OpenSSL's (higher is better).
        "$bench" --benchmark_filter='BM_AeStreamEncryptAes256|BM_OpenSslAes256CtrPlusHmacSha1' \
            --benchmark_repetitions="$rounds" --benchmark_format=json 2>/dev/null |
            /usr/bin/python3 -c '
import json, sys
# The benchmarks report aggregates only: median and standard deviation.
runs = json.load(sys.stdin)["benchmarks"]
def rate(name, stat):
    return next(b["MB/s"] for b in runs if b["name"].startswith(name) and b.get("aggregate_name") == stat)
o, p = "BM_AeStreamEncryptAes256", "BM_OpenSslAes256CtrPlusHmacSha1"
print("stream    %8.0f (sd %9.0f) %8.0f (sd %9.0f) %6.2f   MB/s          >=0.9   AES-256-CTR + HMAC-SHA1, one thread"
      % (rate(o, "median"), rate(o, "stddev"), rate(p, "median"), rate(p, "stddev"), rate(o, "median") / rate(p, "median")))
' > "$work/stream.txt"
        results+=("$(cat "$work/stream.txt")")
        ;;
    *)
        echo "compare.sh: unknown case $c" >&2; exit 2 ;;
    esac
done

echo "rounds: $rounds; ours less a ${timer} s start timer; RSS in MiB"
printf '%-9s %27s %27s %7s %7s %7s  %-6s %s\n' case "ours median (min..max)" "peer median (min..max)" \
    ratio "RSSus" "RSSpeer" target peer
printf '%s\n' "${results[@]}"
if [ -f "$work/aeszip.ours" ] && [ -f "$work/zip.ours" ]; then
    read -r a _ _ < <(stats "$work/aeszip.ours" 2)
    read -r z _ _ < <(stats "$work/zip.ours" 2)
    awk -v a="$a" -v z="$z" 'BEGIN{ printf "peak RSS: AES archive run %.1f MiB, plain archive run %.1f MiB (+%.1f; target <= +10)\n",
        a / 1024, z / 1024, (a - z) / 1024 }'
fi
