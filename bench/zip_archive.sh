#!/usr/bin/env bash
# Whole-task zip archives (deflate level 6) beside Info-ZIP zip (-r -6) and
# 7-Zip (-tzip -mx=5, one thread) on two trees: a copy of /usr/include (many
# small files) and four files of 64 MB. Prints time and size of each and
# their ratios to zip (targets: time within 1.2x, size within 2%).
# Best of three runs each, with the files in the page cache.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
runs=3

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target vx_bench >/dev/null
bench="$(find "$build" -type f -name vx_bench -perm -u+x | head -n 1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The trees: /usr/include, and four files of 64 MB (binary data that
# compresses somewhat, different in each file).
. "$root/bench/lib.sh"
make_mixed_tree "$work/tree" 67108864

now() { date +%s.%N; }

# Best of $runs: prints "seconds bytes".
time_tool() {
    local dir="$1" out="$2"; shift 2
    local best=""
    for _ in $(seq "$runs"); do
        rm -f "$out"
        local t0 t1
        t0="$(now)"
        (cd "$dir" && "$@" >/dev/null)
        t1="$(now)"
        best="$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" \
            'BEGIN{ if (a == "" || b < a) print b; else print a }')"
    done
    echo "$best $(stat -c %s "$out")"
}

time_ours() {
    local dir="$1" out="$2"
    VX_ZIP_BENCH_SRC="$dir" VX_ZIP_BENCH_OUT="$out" "$bench" --benchmark_filter=BM_ZipArchive \
        --benchmark_repetitions="$runs" --benchmark_format=json 2>/dev/null |
        /usr/bin/python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
best = min(runs, key=lambda b: b["real_time"])
print(best["real_time"] / 1000.0, int(best["zip_bytes"]))'
}

printf '%-8s %-6s %10s %14s %10s %10s\n' tree tool seconds bytes time/zip size/zip
for tree in include big; do
    dir="$work/tree/$tree"
    cat -- $(find "$dir" -type f) >/dev/null 2>&1 || true
    read -r zt zs < <(time_tool "$dir" "$work/zip.zip" zip -r -6 -q "$work/zip.zip" .)
    read -r st ss < <(time_tool "$dir" "$work/7z.zip" 7z a -tzip -mx=5 -mmt=1 "$work/7z.zip" .)
    read -r ot os < <(time_ours "$dir" "$work/ours.zip")
    for row in "zip $zt $zs" "7z $st $ss" "ours $ot $os"; do
        set -- $row
        awk -v tree="$tree" -v tool="$1" -v t="$2" -v s="$3" -v zt="$zt" -v zs="$zs" \
            'BEGIN{ printf "%-8s %-6s %10.3f %14d %10.3f %10.4f\n", tree, tool, t, s, t / zt, s / zs }'
    done
done
