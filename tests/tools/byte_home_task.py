#!/usr/bin/env python3
"""A task made with the wizard in a home named by bytes (no UTF-8) is shown
and started as in any other home: the real program on an X server of its
own, driven by its keys.

The home is "h\\351me" (a Latin-1 byte) with "Documents" holding a file and
".config": the wizard's boxes of both are ticked and counted as chosen; the
destination is typed; "Done" saves Documents/Voskarex/Documents.buj under
the home's bytes. The task window then holds the task: its "Save" writes the
destination and the folders again. The panel lists the task with "Start
backup" enabled: pressing it backs up the file.

Usage: byte_home_task.py VOSKAREX SOURCE_DIR [run]
Exits with 77 (skipped) where Xvfb, xdotool or dbus-run-session is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from x11_program import read, visible_windows, wait_for

SKIP = 77
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('byte_home_task: FAIL: ' + what, file=sys.stderr, flush=True)
    return ok


def key(window, *keys):
    subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
    subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
    subprocess.run(['xdotool', 'key', '--delay', '100', *keys])


def window(proc, title, known=()):
    found = []

    def seen():
        found[:] = [w for w in visible_windows(proc.pid, title) if w not in known]
        return bool(found)

    return found[0] if wait_for(f'the window "{title}"', seen, proc) else None


def run(program):
    top = tempfile.mkdtemp()
    home = os.fsencode(top) + b'/h\xe9me'
    dest = os.path.join(top, 'dest')
    docs = home + b'/Documents'
    os.makedirs(docs)
    os.makedirs(home + b'/.config/Voskarex6')
    with open(docs + b'/a.txt', 'w') as f:
        f.write('the file')
    with open(home + b'/.config/Voskarex6/Voskarex.cfg', 'w', encoding='utf-8') as f:
        f.write('[Config]\r\nImageStyle=0\r\nDarkMode=0\r\n[Updates]\r\nAutoUpdate=0\r\n')
    with open(home + b'/.config/Voskarex6/Voskarex.ini', 'w', encoding='utf-8') as f:
        f.write('[Config]\r\nUseWizard=1\r\n[Updates]\r\nAutoUpdate=0\r\n')
    runtime = os.path.join(top, 'runtime')
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environb.items()
           if k not in (b'WAYLAND_DISPLAY', b'SESSION_MANAGER', b'QT_QPA_PLATFORM', b'XDG_CONFIG_HOME',
                        b'XDG_DATA_HOME', b'XDG_CURRENT_DESKTOP', b'DESKTOP_SESSION')}
    env.update({b'HOME': home, b'XDG_RUNTIME_DIR': os.fsencode(runtime), b'QT_QPA_PLATFORM': b'xcb',
                b'LANGUAGE': b'en', b'LC_ALL': b'C.UTF-8'})
    log = open(os.path.join(top, 'run.log'), 'w+')
    proc = subprocess.Popen([program], env=env, cwd=top, stdout=log, stderr=subprocess.STDOUT)
    task = docs + b'/Voskarex/Documents.buj'
    try:
        panel = window(proc, 'Control Panel')
        if not check(panel is not None, 'no control panel'):
            return
        key(panel, 'alt+n')
        wizard = window(proc, 'wizard', (panel,))
        if not check(wizard is not None, 'no wizard'):
            return
        key(wizard, 'Return')  # "Start wizard"
        subprocess.run(['xdotool', 'key', 'ctrl+a'])
        subprocess.run(['xdotool', 'type', '--delay', '20', dest])
        key(wizard, 'Return')  # Next: the folders
        key(wizard, 'Return')  # Next: the ticked boxes are chosen
        key(wizard, 'Return')  # Next: the method
        key(wizard, 'Return')  # Done: the name to save under
        check(wait_for('the file name question', lambda: len(visible_windows(proc.pid)) > 2, proc),
              'no question for the file name')
        subprocess.run(['xdotool', 'key', '--delay', '200', 'Return'])
        check(wait_for('the task file', lambda: os.path.exists(task), proc), 'the wizard saved no task file')
        editor = window(proc, 'Documents', (panel, wizard))
        if check(editor is not None, 'no task window'):
            # Save writes what the window holds.
            os.remove(task)
            key(editor, 'alt+s')
            check(wait_for('the saved task', lambda: os.path.exists(task), proc), 'the task window saved nothing')
            text = read(task)
            check('Destination=' + dest in text, 'the task window lost the destination: ' + text)
            check('Documents' in text and '[Dir000]' in text, 'the task window lost the folders: ' + text)
            key(editor, 'Escape')
            wait_for('the task window to close', lambda: editor not in visible_windows(proc.pid), proc)
        key(panel, 'alt+s')  # "Start backup"
        check(wait_for('the backup of a.txt', lambda: any('a.txt' in files for _, _, files in os.walk(dest)), proc),
              '"Start backup" made no backup')
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if failures:
            log.seek(0)
            print(log.read(), file=sys.stderr)
        log.close()
        shutil.rmtree(top, ignore_errors=True)


def main():
    program = os.path.abspath(sys.argv[1])
    if sys.argv[3:] == ['run']:
        manager = None
        if shutil.which('openbox'):
            manager = subprocess.Popen(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
                ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True).stdout)
        try:
            run(program)
        finally:
            if manager:
                manager.terminate()
                manager.wait(60)
        return 1 if failures else 0
    missing = [tool for tool in ('Xvfb', 'xdotool', 'xprop', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('byte_home_task: skipped, missing ' + ', '.join(missing))
        return SKIP
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    return subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0], program,
                            sys.argv[2], 'run'])


if __name__ == '__main__':
    sys.exit(main())
