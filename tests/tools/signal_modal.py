#!/usr/bin/env python3
"""SIGTERM or SIGHUP while a modal window of the control panel is open (no run):
the program writes its settings and ends cleanly. During a batch run the same
signal, while the run asks for its encryption password, cancels the run: the
question is answered "Cancel" and the program ends with 5.

The control panel is started on an X server of its own; a second start hands a
restore, verify or cleanup task over, which opens its dialog modal over the
panel. The settings file then holds the panel's own sections, the user's key
that was there before and the task handed over (listed as the dialog opens);
after "Save as" in that dialog (which stays open) also the task saved under
its new name.

Usage: signal_modal.py VOSKAREX SOURCE_DIR
Exits with 77 (skipped) where Xvfb, xdotool or dbus-run-session is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from x11_program import DEADLINE, program_env, read, visible_windows, wait_for

SKIP = 77


def signal_and_wait(proc, sig, failure):
    """Sends sig and waits for the end: the exit code, or None (failure
    told) when the program is still running at the deadline."""
    proc.send_signal(sig)
    try:
        return proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        print(f'signal_modal: {failure}', file=sys.stderr)
        return None


def end_and_read(proc, log):
    """Ends proc if it still runs; what it wrote to log."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    if log.closed:
        return ''
    log.seek(0)
    output = log.read()
    log.close()
    return output


def run_case(program, sig, first_start):
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        if not first_start:
            settings = os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')
            os.makedirs(settings)
            with open(os.path.join(settings, 'Voskarex.ini'), 'w', encoding='utf-8') as f:
                f.write('[Other]\r\nKeptKey=kept value\r\n')
        os.makedirs(os.path.join(home, 'src'))
        with open(os.path.join(home, 'src', 'a.txt'), 'w') as f:
            f.write('alpha')
        task = os.path.join(home, 'secret.buj')
        with open(task, 'w', encoding='utf-8') as f:
            f.write(f'[Global]\r\nDestination={home}/dest\r\nEncrypt=3\r\nDirCount=1\r\n[Dir000]\r\n'
                    f'BackupMode=1\r\nSource={home}/src\r\n')
        log = open(os.path.join(home, 'run.log'), 'w+')
        run = subprocess.Popen([program, '-force', task], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
        code = None
        output = ''
        try:
            # On a first start the signal comes while the first question is
            # open: the run that follows must not ask for its password.
            question = 'Voskara' if first_start else 'File encryption'
            if not wait_for(question, lambda: visible_windows(run.pid, question), run):
                return False
            code = signal_and_wait(run, sig, f'{sig.name} with the password question open did not end the run')
            if code is None:
                return False
        finally:
            output = end_and_read(run, log)
            if code is None:
                print(output, file=sys.stderr)
        ok = True
        if code != 5:
            print(f'signal_modal: run (first start {first_start}), {sig.name}: exit {code}\n{output}', file=sys.stderr)
            ok = False
        if os.path.exists(os.path.join(home, 'dest', 'a.txt')):
            print(f'signal_modal: run, {sig.name}: the cancelled run copied a.txt', file=sys.stderr)
            ok = False
        return ok


def save_as(pid, dialog, path):
    """"Save as" in the restore dialog, path typed into the file dialog that
    opens; True once the task file is written."""
    # A window manager keeps a modal dialog above the panel; here there is none.
    subprocess.run(['xdotool', 'windowraise', dialog])
    geometry = dict(line.split('=') for line in
                    subprocess.run(['xdotool', 'getwindowgeometry', '--shell', dialog],
                                   capture_output=True, text=True).stdout.split())
    before = set(visible_windows(pid))
    # "Save as" is the third button from the right of the row along the bottom.
    x, y = int(geometry['WIDTH']) - 235, int(geometry['HEIGHT']) - 32
    subprocess.run(['xdotool', 'mousemove', '--window', dialog, str(x), str(y), 'click', '1'])
    chooser = lambda: [w for w in visible_windows(pid) if w not in before]
    if not wait_for('the file dialog of "Save as"', chooser):
        return False
    # The file name field has the focus.
    subprocess.run(['xdotool', 'type', '--window', chooser()[0], '--delay', '20', path])
    subprocess.run(['xdotool', 'key', '--window', chooser()[0], 'Return'])
    return wait_for('the saved task file', lambda: os.path.exists(path))


# The task files handed over: extension, its list's section, its text.
TASKS = {
    'restore': ('rsj', 'MyRestore', '[Restore]\r\nSource={home}/backup\r\nDestDir={home}/restored\r\nMode=0\r\n'),
    'verify': ('vfj', 'MyVerify', '[Verify]\r\nSource={home}/backup\r\nMode=0\r\n'),
    'cleanup': ('cuj', 'MyCleanup', '[Cleanup]\r\nDirectory={home}/backup\r\n'),
}


def listed(written, section, task):
    """task is an entry of section in the settings text written (by its
    full path, or by its name in the task folder)."""
    lines = written.splitlines()
    try:
        start = lines.index(f'[{section}]')
    except ValueError:
        return False
    for line in lines[start + 1:]:
        if line.startswith('['):
            return False
        if line.split('=', 1)[-1].endswith(os.path.basename(task)):
            return True
    return False


def one_case(program, sig, saved_as=False, kind='restore'):
    ext, section, text = TASKS[kind]
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        settings = os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')
        os.makedirs(settings)
        ini = os.path.join(settings, 'Voskarex.ini')
        # Not a first start; a key of the user's that must survive the write.
        with open(ini, 'w', encoding='utf-8') as f:
            f.write('[Other]\r\nKeptKey=kept value\r\n')
        task = os.path.join(home, 'photos.' + ext)
        with open(task, 'w', encoding='utf-8') as f:
            f.write(text.format(home=home))
        os.makedirs(os.path.join(home, 'backup'))
        saved = os.path.join(home, 'saved photos.' + ext)

        log = open(os.path.join(home, 'panel.log'), 'w+')
        panel = subprocess.Popen([program], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
        try:
            if not wait_for('the control panel', lambda: visible_windows(panel.pid, 'Control Panel'), panel):
                print(end_and_read(panel, log), file=sys.stderr)
                return False
            # The second start hands the restore task over and ends.
            # (Its output goes to a file: a pipe would wait for whatever it starts.)
            with open(os.path.join(home, 'second.log'), 'w+') as second_log:
                second = subprocess.Popen([program, task], env=env, cwd=home, stdout=second_log,
                                          stderr=subprocess.STDOUT)
                try:
                    second.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    second.kill()
                    second.wait()
                second_log.seek(0)
                second_output = second_log.read()
            if not wait_for(f'the {kind} dialog', lambda: visible_windows(panel.pid, 'photos'), panel):
                print(second_output, file=sys.stderr)
                return False
            # A task saved under a new name while the dialog stays open.
            if saved_as and not save_as(panel.pid, visible_windows(panel.pid, 'photos')[0], saved):
                return False
            code = signal_and_wait(panel, sig, f'{sig.name} with a modal window did not end the program')
            if code is None:
                return False
        finally:
            output = end_and_read(panel, log)
        ok = True
        if code != 0:
            print(f'signal_modal: {sig.name}: exit {code}\n{output}', file=sys.stderr)
            ok = False
        written = read(ini)
        for expected in ('KeptKey=kept value', '[Config]', f'[{section}]', '[AutoTask0]') + ((saved,) if saved_as else ()):
            if expected not in written:
                print(f'signal_modal: {sig.name}: "{expected}" not in the settings file:\n{written}', file=sys.stderr)
                ok = False
        if not listed(written, section, task):
            print(f'signal_modal: {sig.name}: the {kind} task handed over is not in [{section}]:\n{written}',
                  file=sys.stderr)
            ok = False
        return ok


def main():
    program = sys.argv[1]
    if len(sys.argv) > 3:
        sig = signal.Signals[sys.argv[3]]
        if sys.argv[4:] == ['save-as']:
            return 0 if one_case(program, sig, saved_as=True) else 1
        if sys.argv[4:] and sys.argv[4] in TASKS:
            return 0 if one_case(program, sig, kind=sys.argv[4]) else 1
        if sys.argv[4:]:
            return 0 if run_case(program, sig, sys.argv[4] == 'first-start') else 1
        return 0 if one_case(program, sig) else 1
    missing = [tool for tool in ('Xvfb', 'xdotool', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('signal_modal: skipped, missing ' + ', '.join(missing))
        return SKIP
    # Each case on a server and a session bus of its own: the second start
    # finds the one program of its session.
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    failed = 0
    for sig in ('SIGTERM', 'SIGHUP'):
        for case in ([], ['save-as'], ['run'], ['first-start']) + ((['verify'], ['cleanup']) if sig == 'SIGTERM' else ()):
            failed |= subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0],
                                       program, sys.argv[2], sig] + case)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
