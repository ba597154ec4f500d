#!/usr/bin/env python3
"""SIGTERM or SIGHUP after a backup has done its work ends the program at once
with the run's exit state (0), whatever window is still open, and the run's
log is complete:

- done: "-force -prompt:wait": the progress window shows the final status and
  waits for Done;
- viewer: the same, with the log viewer opened by the window's "Log" button.

Each case runs the built program on an X server of its own.
Usage: signal_after_run.py VOSKAREX SOURCE_DIR [SIGNAL CASE]
Exits with 77 (skipped) where Xvfb, xdotool or dbus-run-session is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from x11_program import DEADLINE, fail, program_env, read, visible_windows, wait_for

SKIP = 77


def one_case(program, sig, case):
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        settings = os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')
        os.makedirs(settings)
        with open(os.path.join(settings, 'Voskarex.cfg'), 'w') as f:
            f.write('[Config]\r\nImageStyle=0\r\n')
        # Not a first start, which would ask first.
        with open(os.path.join(settings, 'Voskarex.ini'), 'w') as f:
            f.write('[Other]\r\nKeptKey=kept value\r\n')
        log_file = os.path.join(settings, 'Voskarex.log')
        os.makedirs(os.path.join(home, 'src'))
        with open(os.path.join(home, 'src', 'a.txt'), 'w') as f:
            f.write('alpha')
        task = os.path.join(home, 'plain.buj')
        with open(task, 'w', encoding='utf-8') as f:
            f.write(f'[Global]\r\nDestination={home}/dest\r\nDestMode=2\r\nDirCount=1\r\n[Dir000]\r\n'
                    f'Enabled=1\r\nBackupMode=1\r\nSource={home}/src\r\n')
        out = open(os.path.join(home, 'run.out'), 'w+')
        # Every log line is written at once: "End:" is the last line before
        # the final status, and nothing between them takes a signal.
        run = subprocess.Popen([program, '-force', task, '-prompt:wait', '-logmode:3'], env=env, cwd=home,
                               stdout=out, stderr=subprocess.STDOUT)
        code = None
        ok = True
        try:
            if not wait_for('the final status', lambda: '==> End: ' in read(log_file), run):
                return False
            progress = visible_windows(run.pid, '=>')
            if not progress:
                return fail('no progress window')
            if case == 'viewer':
                geometry = dict(line.split('=') for line in
                                subprocess.run(['xdotool', 'getwindowgeometry', '--shell', progress[0]],
                                               capture_output=True, text=True).stdout.split())
                # "Log" sits at the right end of the button row along the bottom.
                x, y = int(geometry['WIDTH']) - 60, int(geometry['HEIGHT']) - 26
                before = visible_windows(run.pid)
                subprocess.run(['xdotool', 'mousemove', '--window', progress[0], str(x), str(y), 'click', '1'])
                others = lambda: [w for w in visible_windows(run.pid) if w not in before]
                if not wait_for('the log viewer', others, run):
                    return False
            run.send_signal(sig)
            try:
                code = run.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                return fail(f'{case}, {sig.name}: the program did not end')
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            out.seek(0)
            output = out.read()
            out.close()
        if code != 0:
            ok = fail(f'{case}, {sig.name}: exit {code}\n{output}')
        if not os.path.exists(os.path.join(home, 'dest', 'a.txt')):
            ok = fail(f'{case}, {sig.name}: the backup is missing')
        # The run wrote its closing lines.
        if 'Elapsed time: ' not in read(log_file):
            ok = fail(f'{case}, {sig.name}: the log has no closing lines:\n{read(log_file)}')
        return ok


def main():
    program = sys.argv[1]
    if len(sys.argv) > 3:
        return 0 if one_case(program, signal.Signals[sys.argv[3]], sys.argv[4]) else 1
    missing = [tool for tool in ('Xvfb', 'xdotool', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('signal_after_run: skipped, missing ' + ', '.join(missing))
        return SKIP
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    failed = 0
    for sig in ('SIGTERM', 'SIGHUP'):
        for case in ('done', 'viewer'):
            failed |= subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0],
                                       program, sys.argv[2], sig, case])
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
