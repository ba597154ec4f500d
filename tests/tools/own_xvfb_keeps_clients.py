#!/usr/bin/env python3
"""The X server of tests/support/on-own-xvfb keeps a program that is still
connecting when the last other client leaves (xdotool polling for a window
comes and goes while the program under test starts). An X server that resets
when its last client leaves closes such a connection: the program then says
"could not connect to display" and aborts, the more often the busier the
machine.

Run on the server itself: on-own-xvfb WxHxD python3 own_xvfb_keeps_clients.py
"""
import os
import select
import socket
import struct
import sys

# Without a reset the connection stays quiet; a reset closes it at once.
QUIET = 3.0


def connect():
    display = os.environ['DISPLAY'].lstrip(':').split('.')[0]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect('\0/tmp/.X11-unix/X' + display)
    return s


def send_setup(s):
    # Little-endian, protocol 11.0, no authorisation.
    s.sendall(struct.pack('<BxHHHHxx', ord('l'), 11, 0, 0, 0))


def read_exactly(s, n):
    data = b''
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            break
        data += piece
    return data


def setup_reply(s):
    """The status byte of the server's answer to the setup (1 accepted), or
    None when the server closed the connection."""
    head = read_exactly(s, 8)
    if len(head) < 8:
        return None
    read_exactly(s, struct.unpack('<H', head[6:8])[0] * 4)
    return head[0]


def main():
    starting = connect()  # a program between its connect and its setup
    other = connect()
    send_setup(other)
    if setup_reply(other) != 1:
        print('own_xvfb_keeps_clients: the first client was not accepted', file=sys.stderr)
        return 1
    other.close()  # the last client that has set up leaves
    ready, _, _ = select.select([starting], [], [], QUIET)
    if ready and not starting.recv(1, socket.MSG_PEEK):
        print('own_xvfb_keeps_clients: the server closed the connection of a starting program '
              'when its last client left', file=sys.stderr)
        return 1
    try:
        send_setup(starting)
        status = setup_reply(starting)
    except OSError as e:
        status = e
    if status != 1:
        print(f'own_xvfb_keeps_clients: the starting program was not accepted ({status})', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
