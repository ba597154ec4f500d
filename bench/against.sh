#!/usr/bin/env bash
# Every row of the benchmarks that guard the product's speed, this build
# against a second one (the build before a change), interleaved: each
# row's script runs the base build in every round too, right before or
# right after ours, and the ratio ours / base is taken pair by pair. A row
# whose median ratio is above 1.05 is marked SLOWER. The peers' rows
# (ours against cp, rsync, zip, diff, lftp) are printed by the scripts as
# they go, with the line against the base below each.
#
#   bench/against.sh [-q] BASE [ROW...]
#     BASE  a Voskarex program, or a commit: built once (Release) into
#           BASES/<commit> (BASES default /var/tmp/vx-bases)
#     -q    quick: 3 rounds, smaller trees (a few minutes)
#     ROW   copy zip noop restore verify zipverify ftp ftplan ftprestore
#           many (all without ROWs)
#   PROGRAM=path/to/Voskarex   ours (else this tree's Release build)
#   ROUNDS=N                   pairs per row (default 5, quick 3)
#   DELAY=MS                   the reply delay of the ftplan rows (default 5)
#
# Rows (ours / peer of the script; the base's line below each):
#   copy       full plain copy, mixed tree              cp -a
#   zip        zip archive of the mixed tree            zip -r -6
#   noop       unchanged small tree, second run         rsync -a
#   restore    plain restore of FILES small files       cp -a
#   verify     verify of the same backup                diff -r
#   zipverify  verify of one zip archive                unzip -t
#   ftp        FTP upload on the bare loopback, every server shape     lftp
#   ftplan     FTP upload, every reply DELAY ms late, the full server
#              and the one that keeps no times          plain lftp mirror -R
#   ftprestore FTP restore                              lftp mirror
#   many       10,000 one-file source folders, nothing changed   (ours only)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/bench/lib.sh"

quick=0
if [ "${1:-}" = -q ]; then quick=1; shift; fi
[ $# -ge 1 ] || { sed -n '10,20p' "$0" >&2; exit 2; }
base="$1"; shift
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(copy zip noop restore verify zipverify ftp ftplan ftprestore many)

if [ "$quick" = 1 ]; then
    export ROUNDS="${ROUNDS:-3}" SMALL_FILES="${SMALL_FILES:-20000}" FTP_FILES="${FTP_FILES:-600}"
    restore_files="${RESTORE_FILES:-20000}" many="${MANY:-5000}"
else
    export ROUNDS="${ROUNDS:-5}" SMALL_FILES="${SMALL_FILES:-100000}" FTP_FILES="${FTP_FILES:-2000}"
    restore_files="${RESTORE_FILES:-100000}" many="${MANY:-10000}"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# base_build COMMIT: its Release Voskarex, built once into its own folder.
base_build() {
    local hash dir
    hash="$(git -C "$root" rev-parse --short=7 "$1^{commit}")" ||
        { echo "against.sh: $1 is neither a program nor a commit" >&2; exit 2; }
    dir="${BASES:-/var/tmp/vx-bases}/$hash"
    if [ ! -x "$dir/build/bin/Voskarex" ]; then
        echo "against.sh: building $hash into $dir" >&2
        rm -rf "$dir/src"
        mkdir -p "$dir/src"
        git -C "$root" archive "$hash" | tar -x -C "$dir/src"
        local saved_root="$root" program=""
        root="$dir/src"
        release_program "$dir/build" Voskarex
        root="$saved_root"
    fi
    echo "$dir/build/bin/Voskarex"
}

if [ -x "$base" ] && [ -f "$base" ]; then
    base_path="$(cd "$(dirname "$base")" && pwd)/$(basename "$base")"
else
    base_path="$(base_build "$base")"
fi
release_program "${BUILD:-$root/build/release}" Voskarex
ours_path="$program"
[ "$(readlink -f "$ours_path")" != "$(readlink -f "$base_path")" ] ||
    { echo "against.sh: ours and the base are one program" >&2; exit 2; }

rows_file="$(mktemp "${TMPDIR:-/var/tmp}/vx-against.XXXXXX")"
trap 'rm -f "$rows_file"' EXIT

# script ROW-PREFIX SCRIPT [ARG...]: one bench script with both builds; its
# rows against the base are kept under ROW-PREFIX.
script() {
    local prefix="$1" before after line
    shift
    before="$(wc -l <"$rows_file")"
    echo "== $* $(uptime | sed 's/.*load average/load average/')"
    PROGRAM="$ours_path" BASE_PROGRAM="$base_path" BASE_ROWS="$rows_file" "$@"
    after="$(wc -l <"$rows_file")"
    # Each row of this call under its name in the table.
    line=$((before + 1))
    while [ "$line" -le "$after" ]; do
        sed -i "${line}s/^/$prefix:/" "$rows_file"
        line=$((line + 1))
    done
}

# The rows of one script in one call: its trees are made once.
compare_cases=()
plain_cases=()
for row in "${rows[@]}"; do
    case "$row" in
        copy | zip | noop) compare_cases+=("$row") ;;
        restore | verify) plain_cases+=("$row") ;;
    esac
done
load_before="$(cut -d ' ' -f 1-3 /proc/loadavg)"
[ ${#compare_cases[@]} -eq 0 ] || script compare "$root/bench/compare.sh" "${compare_cases[@]}"
[ ${#plain_cases[@]} -eq 0 ] || FILES="$restore_files" script plain "$root/bench/restore_verify.sh" "${plain_cases[@]}"
for row in "${rows[@]}"; do
    case "$row" in
        copy | zip | noop | restore | verify) ;;
        zipverify) script zip "$root/bench/zip_restore_verify.sh" verify ;;
        ftp) FILES="$FTP_FILES" EXTRAS=0 script loopback "$root/bench/ftp_upload.sh" ;;
        ftplan) FILES="$FTP_FILES" EXTRAS=0 SHAPES="ftp nostamp" REPLY_DELAY="${DELAY:-5}" \
            script lan "$root/bench/ftp_upload.sh" ;;
        ftprestore) FILES="$FTP_FILES" script ftp "$root/bench/ftp_restore.sh" ;;
        many) script many "$root/bench/many_sources.sh" "$many" ;;
        *) echo "against.sh: unknown row $row" >&2; exit 2 ;;
    esac
done

echo
echo "ours: $ours_path"
echo "base: $base_path"
echo "rounds: $ROUNDS; load average before $load_before, after $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-18s %9s %9s %7s %15s %5s\n' row "ours s" "base s" ratio "pairs min..max" pairs
slower=0
while read -r name om bm rm rmin rmax n flag; do
    printf '%-18s %9.3f %9.3f %6.2fx %7.2f..%-6.2f %5d %s\n' "$name" "$om" "$bm" "$rm" "$rmin" "$rmax" "$n" \
        "$([ "$flag" = ok ] || echo SLOWER)"
    [ "$flag" = ok ] || slower=$((slower + 1))
done <"$rows_file"
echo "rows more than 5 % slower than the base: $slower"
