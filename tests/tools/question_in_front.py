#!/usr/bin/env python3
"""A verify task handed to the running program while its "Save changed task?"
question is open waits for the answer: nothing of it covers the question;
once the question is answered (No: the editor closes unsaved) its dialog
opens.

The real program on an X server of its own with openbox: the control panel
with one task, Ctrl+E opens the task window, a change, Alt+C asks the
question; then a second start with the verify task.

Usage: question_in_front.py VOSKAREX SOURCE_DIR [run]
Exits with 77 (skipped) where Xvfb, openbox, xdotool, xprop or
dbus-run-session is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from x11_program import program_env, visible_windows, wait_for

SKIP = 77


def names(pid):
    return {w: subprocess.run(['xdotool', 'getwindowname', w], capture_output=True, text=True).stdout.strip()
            for w in visible_windows(pid)}


def run(program):
    manager = subprocess.Popen(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
        ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True).stdout)
    work = tempfile.TemporaryDirectory()
    home = work.name
    env = program_env(home)
    settings = os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')
    os.makedirs(settings)
    for folder in ('src', 'dest', 'backup'):
        os.makedirs(os.path.join(home, folder))
    task = os.path.join(home, 'task.buj')
    with open(task, 'w') as f:
        f.write(f'[Global]\r\nDestination={home}/dest\r\nDirCount=1\r\n[Dir000]\r\nBackupMode=1\r\nSource={home}/src\r\n')
    with open(task, 'rb') as f:
        saved = f.read()
    verify = os.path.join(home, 'photos.vfj')
    with open(verify, 'w') as f:
        f.write(f'[Verify]\r\nSource={home}/backup\r\nMode=0\r\n')
    with open(os.path.join(settings, 'Voskarex.cfg'), 'w') as f:
        f.write('[Config]\r\nImageStyle=0\r\nDarkMode=0\r\n[Updates]\r\nAutoUpdate=0\r\n')
    with open(os.path.join(settings, 'Voskarex.ini'), 'w') as f:
        f.write(f'[Config]\r\nUseWizard=0\r\n[Updates]\r\nAutoUpdate=0\r\n[MyBackup]\r\nCount=1\r\nTask0={task}\r\n')
    log = open(os.path.join(home, 'run.log'), 'w+')
    proc = subprocess.Popen([program], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
    ok = False
    try:
        def window(title):
            found = [w for w, n in names(proc.pid).items() if title in n]
            return found[0] if found else None

        if not wait_for('the control panel', lambda: window('Control Panel'), proc):
            return False
        panel = window('Control Panel')
        subprocess.run(['xdotool', 'windowactivate', '--sync', panel])
        subprocess.run(['xdotool', 'key', '--window', panel, 'ctrl+e'])
        if not wait_for('the task window', lambda: window('Configure backup task'), proc):
            return False
        editor = window('Configure backup task')
        # A change (a box of the options page), then Close asks.
        subprocess.run(['xdotool', 'windowactivate', '--sync', editor])
        subprocess.run(['xdotool', 'key', '--delay', '300', 'ctrl+o', 'Tab', 'space', 'alt+c'])
        if not wait_for('the question whether to save', lambda: window('Confirm'), proc):
            return False
        question = window('Confirm')
        second = subprocess.Popen([program, verify], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
        second.wait(120)
        # No: the question is answered, the editor closes unsaved, the
        # verify dialog opens. A window over the question (and modal) would
        # take the key instead.
        subprocess.run(['xdotool', 'key', '--window', question, 'alt+n'])
        if not wait_for('the verify dialog after the answer', lambda: window('photos'), proc):
            print('question_in_front: windows: ' + ', '.join(names(proc.pid).values()), file=sys.stderr)
            return False
        shown = names(proc.pid).values()
        ok = not any('Error' in n or 'Confirm' in n for n in shown)
        if not ok:
            print('question_in_front: still shown: ' + ', '.join(shown), file=sys.stderr)
        with open(task, 'rb') as f:
            if f.read() != saved:
                print('question_in_front: the task was saved after No', file=sys.stderr)
                ok = False
        return ok
    finally:
        proc.kill()
        proc.wait()
        manager.terminate()
        manager.wait(60)
        if not ok:
            log.seek(0)
            print(log.read(), file=sys.stderr)
        log.close()
        work.cleanup()


def main():
    program = os.path.abspath(sys.argv[1])
    if sys.argv[3:] == ['run']:
        return 0 if run(program) else 1
    missing = [t for t in ('Xvfb', 'openbox', 'xdotool', 'xprop', 'dbus-run-session') if not shutil.which(t)]
    if missing:
        print('question_in_front: skipped, missing ' + ', '.join(missing))
        return SKIP
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    return subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0], program,
                            sys.argv[2], 'run'])


if __name__ == '__main__':
    sys.exit(main())
