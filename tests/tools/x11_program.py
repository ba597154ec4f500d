"""What the program tests on an X server of their own share: waiting with a
generous deadline, the windows of a process, settings files, and the
environment of a user of their own."""
import os
import subprocess
import sys
import time

DEADLINE = 120  # seconds for each wait: slow machines, sanitizer builds
NAME = os.path.splitext(os.path.basename(sys.argv[0]))[0]


def fail(message):
    print(f'{NAME}: {message}', file=sys.stderr)
    return False


def wait_for(what, check, proc=None, deadline=DEADLINE):
    """Waits until check() holds; False (told) at the deadline or when proc
    has ended."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return True
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.2)
    ended = '' if proc is None or proc.poll() is None else f' (the program ended with {proc.returncode})'
    return fail(f'gave up waiting for {what}{ended}')


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True).stdout.split()


def visible_windows(pid, text=None):
    """Visible windows of pid, those whose title holds text when given (a
    search by name also finds windows without one)."""
    found = xdotool('search', '--onlyvisible', '--pid', str(pid), '--name', '')
    if text is None:
        return found
    return [w for w in found if text in subprocess.run(['xdotool', 'getwindowname', w], capture_output=True,
                                                       text=True).stdout]


def read(path):
    """The text of a settings or log file (UTF-16 with its mark, or UTF-8)."""
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError:
        return ''
    encoding = 'utf-16' if data[:2] in (b'\xff\xfe', b'\xfe\xff') else 'utf-8'
    return data.decode(encoding, errors='replace')


def program_env(home):
    """A user of its own under home, on the X server of the test."""
    env = dict(os.environ)
    for name in ('WAYLAND_DISPLAY', 'SESSION_MANAGER', 'QT_QPA_PLATFORM', 'DESKTOP_SESSION', 'XDG_CURRENT_DESKTOP'):
        env.pop(name, None)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, 'config'),
               XDG_DATA_HOME=os.path.join(home, 'data'), XDG_RUNTIME_DIR=os.path.join(home, 'runtime'),
               QT_QPA_PLATFORM='xcb', LANGUAGE='en', LC_ALL='C.UTF-8')
    os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700)
    return env


def stop(proc):
    """Ends proc if it still runs: asked first, killed after a minute."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
