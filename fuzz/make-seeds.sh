#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets again (fuzz/corpus/<target>/):
# archives by zip, 7z (AES) and gzip, files the program writes itself (by
# vxfuzzseeds from the build of scripts/test), and small hand-made texts.
# Each seed is a few KiB at most, in its target's input layout (see the
# comment at the top of each target).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus="$root/fuzz/corpus"
build="${VX_SEED_BUILD:-$root/build/check}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target vxfuzzseeds -j "${VX_JOBS:-4}"

rm -rf "$corpus"
mkdir -p "$corpus"/{zip,ini,task,cmdline,single,settings,format,text,secrets,lockfile,desktop,ftplisting,restore,taskxml,planer,ftptimes,ftpreplies}
ASAN_OPTIONS=detect_leaks=0 "$build/bin/vxfuzzseeds" "$corpus"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# prefix BYTE FILE OUT: the option byte (as \ooo) followed by FILE.
prefix() { { printf "$1"; cat "$2"; } >"$3"; }

# ---- zip: archives of other tools (option byte: bits 0-1 the password) ----
mkdir -p "$tmp/src/dir"
seq 1 200 >"$tmp/src/numbers.txt"
printf 'short' >"$tmp/src/dir/short.txt"
: >"$tmp/src/empty"
(cd "$tmp/src" && zip -q -X -r "$tmp/plain.zip" . && zip -q -X -0 -r "$tmp/stored.zip" . \
    && printf 'a comment' | zip -q -z "$tmp/plain.zip" \
    && zip -q -X -P pw -r "$tmp/zipcrypto.zip" . \
    && 7z a -bd -tzip -ppw -mem=AES256 "$tmp/7z-aes256.zip" . >/dev/null \
    && 7z a -bd -tzip -ppw -mem=AES128 -mx=0 "$tmp/7z-aes128-stored.zip" . >/dev/null)
prefix '\000' "$tmp/plain.zip" "$corpus/zip/zip-plain-comment.seed"
prefix '\000' "$tmp/stored.zip" "$corpus/zip/zip-stored.seed"
prefix '\001' "$tmp/zipcrypto.zip" "$corpus/zip/zip-zipcrypto.seed"
prefix '\001' "$tmp/7z-aes256.zip" "$corpus/zip/7z-aes256.seed"
prefix '\003' "$tmp/7z-aes128-stored.zip" "$corpus/zip/7z-aes128-wrong-password.seed"

# ---- ini: one file in every encoding the reader detects (bit 0: suite file) ----
ini=$'; comment\r\n[Global]\r\nName=Value with blanks\r\nNumber=0x7FFFFFFF\r\nBig=-9223372036854775808\r\n'
ini+=$'Flag=1\r\nQuoted="a ""b"" c"\r\n[Dir000]\r\nSource=/home/u/docs\r\nno value line\r\n[Empty]\r\n'
printf '%s' "$ini" >"$tmp/ini.txt"
prefix '\000' "$tmp/ini.txt" "$corpus/ini/utf8-nobom.seed"
{ printf '\357\273\277'; cat "$tmp/ini.txt"; } >"$tmp/ini.bom" && prefix '\000' "$tmp/ini.bom" "$corpus/ini/utf8-bom.seed"
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$tmp/ini.txt"; } >"$tmp/ini.le" && prefix '\001' "$tmp/ini.le" "$corpus/ini/utf16le.seed"
{ printf '\376\377'; iconv -f UTF-8 -t UTF-16BE "$tmp/ini.txt"; } >"$tmp/ini.be" && prefix '\000' "$tmp/ini.be" "$corpus/ini/utf16be.seed"
printf '[S\351ction]\r\nK\351y=caf\351 \200\r\n' >"$tmp/ini.ansi" && prefix '\000' "$tmp/ini.ansi" "$corpus/ini/ansi.seed"

# ---- task: files of the earlier writer from the test fixtures, as UTF-16LE ----
for f in "$root"/tests/engine/fixtures/*.buj; do
    name="$(basename "$f" .buj)"
    if [ "$(head -c2 "$f" | od -An -tx1 | tr -d ' ')" = fffe ]; then
        cp "$f" "$tmp/$name.buj"
    else
        { printf '\377\376'; grep -v '^;' "$f" | sed -e 's|{{root}}|/home/u|g' -e 's|{{version}}|6.0.0|g' \
            -e 's|{{pwd:[^}]*}}||g' -e 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$tmp/$name.buj"
    fi
    prefix '\000' "$tmp/$name.buj" "$corpus/task/fixture-$name.seed"
done

# ---- cmdline: words (one a line), NUL, then option files a.opt, b.opt ----
printf -- '-auto\n-delay:5m\n-timeslot:20240101-20241231\n-gap:3d\nmy task,"other task"\n@a.opt\n--\n-quiet' \
    >"$corpus/cmdline/words.seed"
printf -- '-delay:99999999999r\n@a.opt\n\000-mode:full ; comment\n-speed:low\n@b.opt\n\000-elevate\n-user:me\nsecret\n' \
    >"$corpus/cmdline/option-files.seed"
printf -- '-force\n-restore\n-logmode:7\n-wait:30\n-status:mini\n-end:shutdown\n-suspend:hibernate\n-ini:/x.ini' \
    >"$corpus/cmdline/options.seed"
printf -- '-sched\n-replace:/mnt/a\n-retain:20240229\n-timeslot:1h-2h\n-edit\n-d:/tasks\n-log:/tmp/log\n-tmp:/t' \
    >"$corpus/cmdline/paths.seed"

# ---- ftptimes: records of both versions, one cut inside its last line ----
printf 'voskara ftp times 2\na\t1765000000\t1650067200123\t600\ndoc.txt\t1765000000\t1650067200000\t-\n' \
    >"$corpus/ftptimes/v2.seed"
printf 'voskara ftp times 1\na\t1765000000\t1650067200\nb\t1765000000\t1650067200\n' >"$corpus/ftptimes/v1.seed"
printf 'voskara ftp times 2\na\t1765000000\t1650067200123\t600\na\t1765000001\t1\t-\nb\t17650' \
    >"$corpus/ftptimes/cut.seed"

# ---- ftpreplies: a piece size, then replies to renames sent together ----
printf '\007350 Ready for destination name.\r\n250 Renaming ok.\r\n550 No such file.\r\n503 Bad sequence of commands.\r\n' \
    >"$corpus/ftpreplies/renames.seed"
printf '\003211-Features:\r\n MLST size*;modify*;\r\n 350 not an end\r\n211 End\r\n421 Closing\n' \
    >"$corpus/ftpreplies/lines.seed"

# ---- single: an ordinary gzip file and a truncated one (option byte 0: gzip reader) ----
gzip -c -n "$tmp/src/numbers.txt" >"$tmp/numbers.gz"
prefix '\000' "$tmp/numbers.gz" "$corpus/single/gzip-tool.seed"
head -c 40 "$tmp/numbers.gz" >"$tmp/short.gz" && prefix '\000' "$tmp/short.gz" "$corpus/single/gzip-truncated.seed"

# ---- format: argument count, typed arguments (kind byte + 8 bytes), pattern ----
printf '\002\000\052\000\000\000\000\000\000\000\005\005\000hello%%s has %%d items, %%5.2f%%%% %%-10s|%%x %%2:s %%*d %%n %%m %%p %%e %%g' \
    >"$corpus/format/typed.seed"
printf '\001\004\000\000\000\000\000\210\345\100yyyy-mm-dd hh:nn:ss.zzz ddd dddd mmm mmmm "quoted" am/pm c t tt ampm' \
    >"$corpus/format/date.seed"

# ---- text: one value a line ----
printf '0x7FFFFFFFFFFFFFFF\n$ff\n1.5 GB\n12,5 KiB\n2024-02-29\n23:59:59\n2024-02-29 23:59:59\n-9223372036854775808\n%%HOME%%/x\n"a,b",c,3\n*.t?t\n/home/u/../x/./y\n' \
    >"$corpus/text/values.seed"
printf '*.[ch]*\n/home/u/docs/file.c\n' >"$corpus/text/mask.seed"

# ---- ftplisting: MLSD (option byte 0) and LIST (1) ----
printf '\000type=cdir;modify=20240101120000; .\r\ntype=file;size=123;modify=20240229235959.123;UNIX.mode=0644; a file.txt\r\ntype=dir;modify=20231231000000; sub\r\ntype=OS.unix=slink:/x;modify=20240101000000; link\r\n' \
    >"$corpus/ftplisting/mlsd.seed"
printf '\001total 3\r\n-rw-r--r--   1 user group      1234 Feb 29 12:00 a file.txt\r\ndrwxr-xr-x   2 user group      4096 Jan  1  2023 sub\r\nlrwxrwxrwx   1 user group         3 Mar  1 10:00 link -> ../x\r\n02-29-24  11:59PM       <DIR>          dos dir\r\n02-29-24  01:00AM                 1234 dos.txt\r\n' \
    >"$corpus/ftplisting/list.seed"

# ---- taskxml: scheduled-task definitions ----
cat >"$corpus/taskxml/calendar.seed" <<'XML'
<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo><Date>2026-03-01T08:00:00</Date><Author>anna</Author><URI>\Voskara\Backup</URI></RegistrationInfo>
  <Triggers>
    <CalendarTrigger id="t1">
      <Repetition><Interval>PT2H</Interval><Duration>PT6H</Duration><StopAtDurationEnd>true</StopAtDurationEnd></Repetition>
      <StartBoundary>2026-03-02T22:00:00+01:00</StartBoundary><EndBoundary>2027-01-01T00:00:00</EndBoundary>
      <ExecutionTimeLimit>PT1H30M</ExecutionTimeLimit><Enabled>true</Enabled>
      <ScheduleByWeek><DaysOfWeek><Monday/><Friday/></DaysOfWeek><WeeksInterval>2</WeeksInterval></ScheduleByWeek>
    </CalendarTrigger>
    <CalendarTrigger><StartBoundary>2026-03-01T08:30:00</StartBoundary>
      <ScheduleByMonth><DaysOfMonth><Day>1</Day><Day>15</Day><Day>Last</Day></DaysOfMonth><Months><January/><July/></Months></ScheduleByMonth>
    </CalendarTrigger>
    <CalendarTrigger><StartBoundary>2026-03-01T08:30:00</StartBoundary><RandomDelay>PT10M</RandomDelay>
      <ScheduleByMonthDayOfWeek><Weeks><Week>1</Week><Week>Last</Week></Weeks><DaysOfWeek><Monday/></DaysOfWeek></ScheduleByMonthDayOfWeek>
    </CalendarTrigger>
    <CalendarTrigger><StartBoundary>2026-03-01T08:00:00</StartBoundary><ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay></CalendarTrigger>
    <TimeTrigger><StartBoundary>2026-12-31T23:30:00</StartBoundary><Repetition><Interval>PT1H</Interval></Repetition></TimeTrigger>
  </Triggers>
  <Principals><Principal id="Author"><UserId>host\anna</UserId><LogonType>InteractiveToken</LogonType></Principal></Principals>
  <Settings><StartWhenAvailable>true</StartWhenAvailable><RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>
    <WakeToRun>true</WakeToRun><ExecutionTimeLimit>P1DT12H</ExecutionTimeLimit><Priority>7</Priority><NetworkSettings><Name>x</Name></NetworkSettings></Settings>
  <Actions Context="Author"><Exec><Command>"/opt/My Apps/Voskarex"</Command><Arguments>-force "a b" 100% $HOME</Arguments>
    <WorkingDirectory>/home/anna/with blank</WorkingDirectory></Exec></Actions>
</Task>
XML
cat >"$corpus/taskxml/events.seed" <<'XML'
<Task xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Triggers>
    <LogonTrigger><UserId>user</UserId><Delay>PT30S</Delay><Repetition><Interval>PT10M</Interval><Duration>PT1H</Duration></Repetition></LogonTrigger>
    <BootTrigger><Delay>PT5M</Delay></BootTrigger>
    <RegistrationTrigger/>
    <EventTrigger><Subscription>&lt;QueryList&gt;&lt;Query Id="0" Path="System"&gt;&lt;Select Path="System"&gt;*[System[Provider[@Name='Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]&lt;/Select&gt;&lt;/Query&gt;&lt;/QueryList&gt;</Subscription></EventTrigger>
    <IdleTrigger/><SessionStateChangeTrigger><StateChange>SessionLock</StateChange></SessionStateChangeTrigger><Unknown/>
  </Triggers>
  <Settings><MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy><RestartOnFailure><Interval>PT1M</Interval><Count>3</Count></RestartOnFailure></Settings>
  <Actions><Exec><Command>/bin/true</Command></Exec><ShowMessage><Title>x</Title></ShowMessage></Actions>
</Task>
XML

# The planner's schedules: a weekly rotation in its second cycle, a numbered
# one at its end and a section with values no rotation can use (UTF-16LE).
{ printf '\377\376'; printf '%s\r\n' '[Unicode]' 'Encoding=UTF-16LE' 'Program=VxPlaner' '[Config]' 'Top=100' 'Left=80' \
    'JobDir=/home/u/Voskarex/' 'Count=3' '[Sched00]' 'Name=Daily' 'Task=/home/u/Voskarex/daily.buj' 'Cycles=4' 'Steps=7' \
    'FirstDay=1' 'Differential=0' 'NextCycle=8' 'LastFull=1' 'LastDay=46000' 'Silent=0' '[Sched01]' 'Name=Numbered' \
    'Task=/t/n.buj' 'Cycles=10' 'Steps=10' 'FirstDay=0' 'Differential=1' 'NextCycle=100' 'LastFull=0' 'LastDay=0' \
    'Silent=1' '[Sched02]' 'Cycles=0' 'Steps=7' 'FirstDay=9' 'NextCycle=5' | iconv -f UTF-8 -t UTF-16LE; } >"$corpus/planer/schedules.seed"

echo "seeds:"; for d in "$corpus"/*/; do echo "  $(basename "$d"): $(ls "$d" | wc -l)"; done
