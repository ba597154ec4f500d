#!/usr/bin/env bash
# ctest fixture of the loopback SMTP servers (smtp_servers.py):
#   smtp_fixture.sh start STATE_DIR [certificate files]   starts them, waits until they listen
#   smtp_fixture.sh stop STATE_DIR                        stops them
set -euo pipefail
cmd=$1 state=$2
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "$cmd" in
start)
    if [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
        kill "$(cat "$state/pid")"
    fi
    rm -rf "$state"
    mkdir -p "$state"
    # Detached, with its output in a file: ctest must not wait for it.
    setsid /usr/bin/python3 -u "$here/smtp_servers.py" "$state" "$@" >"$state/server.log" 2>&1 </dev/null &
    echo $! >"$state/pid"
    for _ in $(seq 200); do
        [ -f "$state/servers.json" ] && exit 0
        kill -0 "$(cat "$state/pid")" 2>/dev/null || break
        sleep 0.1
    done
    cat "$state/server.log" >&2
    exit 1
    ;;
stop)
    if [ -f "$state/pid" ]; then
        kill "$(cat "$state/pid")" 2>/dev/null || true
        rm -f "$state/pid"
    fi
    ;;
esac
