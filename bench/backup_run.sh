#!/usr/bin/env bash
# A whole command-line backup run ("Voskarex -force") of a large tree beside
# cp: a copy of /usr/include (many small files) and four files of 32 MB.
# Three cases, each best of three with the files in the page cache:
#   first   plain copies into an empty destination   vs  cp -a
#   again   a second run where nothing changed       vs  cp -au (nothing newer)
#   zip     one zip archive of the tree (deflate)    vs  zip -r -6 -q
# Prints the seconds of each and the ratio to the reference tool, and the
# time of a run over an empty folder (start-up and end of the program,
# which holds its 0.5 s start timer).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
runs=3

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SANITIZE=OFF -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target Voskarex >/dev/null
program="$build/bin/Voskarex"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/include" "$src/big" "$work/settings"
cp -a /usr/include/. "$src/include/"
find "$src" -type l -delete
for i in 1 2 3 4; do
    head -c 33554432 /dev/urandom > "$src/big/file$i.bin"
done
files="$(find "$src" -type f | wc -l)"
bytes="$(du -sb "$src" | cut -f1)"

# task NAME DESTMODE: a task file backing up $src into $work/dest-NAME.
task() {
    cat > "$work/$1.buj" <<TASK
[Global]
Destination=$work/dest-$1
DestMode=$2
ZipName=tree
Compress=0
CompressAsZip=0
LogFile=1
DirCount=1

[Dir000]
Enabled=1
BackupMode=1
Source=$src
TASK
}
task plain 2
task zip 4
task empty 2
mkdir -p "$work/emptysrc"
sed -i "s|^Source=.*|Source=$work/emptysrc|" "$work/empty.buj"
sed -i "s/^Compress=0/Compress=1/" "$work/zip.buj"

now() { date +%s.%N; }
elapsed() { awk -v x="$1" -v y="$2" 'BEGIN{print y-x}'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == "" || b < a) print b; else print a }'; }
ours() { "$program" -ini:"$work/settings/Voskarex.ini" -force "$work/$1.buj" >/dev/null 2>&1; }

# Best of $runs of "$@"; Prepare (a function name or :) runs untimed before each.
measure() {
    local prepare="$1"; shift
    local result=""
    for _ in $(seq "$runs"); do
        "$prepare"
        local t0 t1
        t0="$(now)"
        "$@"
        t1="$(now)"
        result="$(best "$result" "$(elapsed "$t0" "$t1")")"
    done
    echo "$result"
}

clear_dest() { rm -rf "$work/dest-plain" "$work/cp"; }
clear_zip() { rm -rf "$work/dest-zip" "$work/ref.zip"; }

first_ours="$(measure clear_dest ours plain)"
first_cp="$(measure clear_dest cp -a "$src" "$work/cp")"
again_ours="$(measure : ours plain)"
again_cp="$(measure : cp -au "$src/." "$work/cp")"
zip_ours="$(measure clear_zip ours zip)"
zip_ref="$(measure clear_zip sh -c "cd '$src' && zip -r -6 -q '$work/ref.zip' .")"
empty_ours="$(measure : ours empty)"

echo "tree: $files files, $bytes bytes; a run over an empty folder takes $empty_ours s"
printf '%-6s %10s %10s %8s\n' case ours reference ratio
for c in first again zip; do
    o="${c}_ours"
    case "$c" in
        first) r="$first_cp" ;;
        again) r="$again_cp" ;;
        zip) r="$zip_ref" ;;
    esac
    printf '%-6s %10.3f %10.3f %8.2f\n' "$c" "${!o}" "$r" "$(awk -v a="${!o}" -v b="$r" 'BEGIN{print a/b}')"
done
