#!/usr/bin/env bash
# ctest fixture of the loopback SMTP servers (smtp_servers.py):
#   smtp_fixture.sh start STATE_DIR   makes test certificates in STATE_DIR/certs (the
#                                     STARTTLS and SMTPS servers present server.pem,
#                                     signed by ca.pem; the untrusted one self.pem),
#                                     starts the servers, waits until they listen
#   smtp_fixture.sh stop STATE_DIR    stops them
set -euo pipefail
cmd=$1 state=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "$cmd" in
start)
    if [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
        kill "$(cat "$state/pid")"
    fi
    rm -rf "$state"
    mkdir -p "$state"
    "$here/../support/make-test-certs" "$state/certs" >/dev/null
    c="$state/certs"
    # Detached, with its output in a file: ctest must not wait for it.
    setsid /usr/bin/python3 -u "$here/smtp_servers.py" "$state" \
        "$c/server.pem" "$c/server.key" "$c/self.pem" "$c/self.key" >"$state/server.log" 2>&1 </dev/null &
    echo $! >"$state/pid"
    for _ in $(seq 600); do # up to a minute on a busy machine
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
