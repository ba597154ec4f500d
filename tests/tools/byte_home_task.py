#!/usr/bin/env python3
"""Voskarex in a home named by bytes that are no UTF-8 ("h\\351me", a
Latin-1 byte) works as in any other home.

batch: a backup run from the command line with XDG_RUNTIME_DIR in that home
backs up its file, keeps its instance and run folders in that runtime
folder (found by its bytes), and says nothing on standard error about a
runtime folder it could not make.

wizard: on an X server of its own, fresh settings, with "Quell\\351" (a
file in it) and "Ziel\\351" in the home: the wizard of the control panel,
driven by its keys, takes "Ziel\\351" as the destination and "Quell\\351"
as a folder, both picked in the folder dialog, and "Done" saves the task.
The task window then holds the task: its "Save as" writes the same
destination and folders again. Once it is closed, the panel shows the new
task's details (its name, destination, method and log) and its "Start
backup" is enabled, as PROBE (tests/support/WidgetSizeProbe.cpp) loaded
into the program reads them; that "Start backup" (after its question)
backs up the file into "Ziel\\351"; the run's window names the task as the
system shows its name.

Every wait has a deadline; the first step that fails ends the row.

Usage: byte_home_task.py VOSKAREX SOURCE_DIR batch
       byte_home_task.py VOSKAREX SOURCE_DIR wizard PROBE
Exits with 77 (skipped) where Xvfb, xdotool, xprop or dbus-run-session is
missing (the wizard row).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from x11_program import DEADLINE, fail, read, stop, visible_windows, wait_for

SKIP = 77
PROBE = None
SOURCE = b'Quell\xe9'
DEST = b'Ziel\xe9'


class Failed(Exception):
    pass


def need(ok, what):
    if not ok:
        fail('FAIL: ' + what)
        raise Failed(what)
    return ok


def make_home(top):
    """The home with its source (a file in it), destination and runtime
    folders; settings that ask no first-start question."""
    home = os.path.join(top, b'h\xe9me')
    os.makedirs(os.path.join(home, SOURCE))
    os.makedirs(os.path.join(home, DEST))
    os.makedirs(os.path.join(home, b'.run'), mode=0o700)
    os.chmod(os.path.join(home, b'.run'), 0o700)
    with open(os.path.join(home, SOURCE, b'a.txt'), 'w') as f:
        f.write('the file')
    settings = os.path.join(home, b'.config', b'Voskarex6')
    os.makedirs(settings)
    with open(os.path.join(settings, b'Voskarex.cfg'), 'w', encoding='utf-8') as f:
        f.write('[Config]\r\nImageStyle=0\r\nDarkMode=0\r\n[Updates]\r\nAutoUpdate=0\r\n')
    with open(os.path.join(settings, b'Voskarex.ini'), 'w', encoding='utf-8') as f:
        f.write('[Config]\r\nUseWizard=1\r\n[Updates]\r\nAutoUpdate=0\r\n')
    return home


def home_env(home, display):
    drop = {b'WAYLAND_DISPLAY', b'SESSION_MANAGER', b'QT_QPA_PLATFORM', b'XDG_CONFIG_HOME', b'XDG_DATA_HOME',
            b'XDG_CURRENT_DESKTOP', b'DESKTOP_SESSION', b'XDG_SESSION_TYPE'}
    if not display:
        drop.add(b'DISPLAY')
    env = {k: v for k, v in os.environb.items() if k not in drop}
    env.update({b'HOME': home, b'XDG_RUNTIME_DIR': os.path.join(home, b'.run'), b'LANGUAGE': b'en',
                b'LC_ALL': b'C.UTF-8'})
    if display:
        env[b'QT_QPA_PLATFORM'] = b'xcb'
    return env


def backed_up(dest):
    return any(b'a.txt' in b''.join(files) for _, _, files in os.walk(dest))


def batch(program, top):
    home = make_home(top)
    task = os.path.join(top, b'task.buj')
    src, dest = os.path.join(top, b'src'), os.path.join(top, b'dest')
    os.makedirs(src)
    with open(os.path.join(src, b'a.txt'), 'w') as f:
        f.write('the file')
    with open(task, 'wb') as f:
        f.write(b'[Global]\r\nDestination=%s\r\nDestMode=2\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\n'
                b'Source=%s\r\n' % (dest, src))
    try:
        run = subprocess.run([program, '-force', task], env=home_env(home, False), cwd=top, capture_output=True,
                             timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        need(False, f'the batch run did not end within {DEADLINE} s')
    err = run.stderr.decode('utf-8', 'replace')
    need(run.returncode == 0, f'the batch run ended with {run.returncode}: {err}')
    need('runtime directory' not in err, 'the batch run told of a runtime folder: ' + err)
    need(backed_up(dest), 'the batch run backed up nothing')
    # The instance's socket folder and the run folder of the program.
    for folder in (b'voskara', b'Vx'):
        need(os.path.isdir(os.path.join(home, b'.run', folder)),
             f'{folder} is not in the runtime folder: ' + repr(os.listdir(os.path.join(home, b'.run'))))


def key(window, *keys):
    subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
    subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
    subprocess.run(['xdotool', 'key', '--delay', '150', *keys], capture_output=True)


def new_window(proc, title, known):
    found = []

    def seen():
        found[:] = [w for w in visible_windows(proc.pid, title) if w not in known]
        return bool(found)

    need(wait_for(f'the window "{title}"', seen, proc), f'no window "{title}"')
    return found[0]


def gone(proc, window):
    need(wait_for('a window to close', lambda: window not in visible_windows(proc.pid), proc),
         'a window stays open')


def pick_folder(proc, known, opener, button, leaf):
    """Opens the folder dialog with button (a key of opener) and takes leaf
    of the home: the tree starts at "Documents" of the home; two steps left
    close it and go up to the home, and the typed first letters select the
    folder (its name as the tree shows it starts with them)."""
    key(opener, button)
    dialog = new_window(proc, 'Select', known)
    key(dialog, 'Left', 'Left')
    subprocess.run(['xdotool', 'type', '--delay', '100', leaf[:4].decode('ascii')], capture_output=True)
    key(dialog, 'Return')
    gone(proc, dialog)


def task_lines(path):
    """The destination and folder lines of a task file (UTF-16, a byte that
    is no UTF-8 held as U+DC00 + byte), by their bytes."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] in (b'\xff\xfe', b'\xfe\xff'):
        data = data.decode('utf-16', 'surrogatepass').encode('utf-8', 'surrogateescape')
    return [line.strip() for line in data.splitlines() if re.match(rb'\s*(Destination|Source)=', line)]


def panel_shows_task(texts):
    """The panel's details of the new task, and its "Start backup", as the
    probe last wrote them: {control name: (enabled, text)} of the control
    panel."""
    shown = {}

    def whole():
        lines = [line.split('\t') for line in read(texts).splitlines()]
        shown.clear()
        shown.update({line[1]: (line[2] == '1', line[3]) for line in lines
                      if len(line) == 4 and 'Control Panel' in line[0]})
        text = {name: value[1] for name, value in shown.items()}
        return (text.get('laBackupName', '').startswith('Quell') and '/Ziel' in text.get('edBuDest', '')
                and text.get('laBuMethod') and text.get('paTaskLog', '').startswith('Log: ')
                and shown.get('bbBuStart', (False,))[0])

    need(wait_for('the details of the new task in the panel', whole),
         'the panel shows the new task without its details or without "Start backup": '
         + repr({k: shown.get(k) for k in ('laBackupName', 'edBuDest', 'laBuMethod', 'paTaskLog', 'bbBuStart')}))


def wizard(program, top):
    home = make_home(top)
    env = home_env(home, True)
    # Outside the home: the probe reads its file's name as text.
    texts = os.path.join(top, b'texts.txt')
    env.update({b'LD_PRELOAD': os.fsencode(PROBE), b'VX_WIDGET_TEXTS': texts,
                # A sanitizer build's runtime is loaded after the probe then.
                b'ASAN_OPTIONS': env.get(b'ASAN_OPTIONS', b'') + b':verify_asan_link_order=0'})
    log = open(os.path.join(top, b'run.log'), 'w+')
    proc = subprocess.Popen([program], env=env, cwd=top, stdout=log, stderr=subprocess.STDOUT)
    task = os.path.join(home, b'Documents', b'Voskarex', SOURCE + b'.buj')
    try:
        panel = new_window(proc, 'Control Panel', ())
        key(panel, 'alt+n')
        wizard_window = new_window(proc, 'wizard', (panel,))
        known = (panel, wizard_window)
        key(wizard_window, 'alt+w')  # "Start wizard"
        pick_folder(proc, known, wizard_window, 'alt+s', DEST)  # "Select destination directory"
        key(wizard_window, 'alt+n')
        pick_folder(proc, known, wizard_window, 'alt+a', SOURCE)  # "Add directory"
        key(wizard_window, 'alt+n')  # the method
        key(wizard_window, 'alt+n')  # the schedule
        key(wizard_window, 'alt+d')  # "Done": the name to save under
        key(new_window(proc, 'Save current task', known), 'Return')  # the name it proposes
        need(wait_for('the task file', lambda: os.path.exists(task), proc), 'the wizard saved no task file')
        saved = task_lines(task)
        need(saved and os.path.join(home, DEST) in saved[0] and b'Source=' + os.path.join(home, SOURCE) in saved,
             'the wizard saved another task: ' + repr(saved))
        # The task window holds the task: "Save as" (the name it proposes)
        # writes it again as the wizard did.
        editor = new_window(proc, 'Configure backup task', known)
        os.remove(task)
        key(editor, 'alt+a')
        key(new_window(proc, 'Save current task', known + (editor,)), 'Return')
        need(wait_for('the task saved again', lambda: os.path.exists(task), proc), 'the task window saved nothing')
        need(task_lines(task) == saved, 'the task window holds another destination or folders: '
             + repr(task_lines(task)) + ' for ' + repr(saved))
        key(editor, 'Escape')
        gone(proc, editor)
        panel_shows_task(texts)
        key(panel, 'alt+s')  # "Start backup", which asks first
        key(new_window(proc, 'Confirm', known), 'Return')
        # The run names its task as the system shows the name.
        new_window(proc, 'Backup task: Quell', known)
        need(wait_for('the backup of a.txt', lambda: backed_up(os.path.join(home, DEST)), proc),
             '"Start backup" made no backup')
    finally:
        stop(proc)
        log.seek(0)
        failed = log.read()
        log.close()
        if sys.exc_info()[0] is not None:
            print(failed, file=sys.stderr)


ROWS = {'batch': batch, 'wizard': wizard}


def run_row(program, row):
    top = tempfile.mkdtemp(prefix='vx-byte-home-').encode()
    try:
        ROWS[row](os.fsencode(program), top)
        return 0
    except Failed:
        return 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


def on_own_display(program):
    manager = None
    if shutil.which('openbox'):
        manager = subprocess.Popen(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
            ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True).stdout)
    try:
        return run_row(program, 'wizard')
    finally:
        if manager:
            stop(manager)


def main():
    global PROBE
    program = os.path.abspath(sys.argv[1])
    rows = [sys.argv[3]]
    if len(sys.argv) > 4:
        PROBE = os.path.abspath(sys.argv[4])
    if sys.argv[5:] == ['run']:
        return on_own_display(program)
    status = 0
    for row in rows:
        if row == 'batch':
            status |= run_row(program, row)
            continue
        missing = [tool for tool in ('Xvfb', 'xdotool', 'xprop', 'dbus-run-session') if not shutil.which(tool)]
        if missing:
            print('byte_home_task: wizard skipped, missing ' + ', '.join(missing))
            if len(rows) == 1:
                return SKIP
            continue
        xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
        status |= subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0],
                                   program, sys.argv[2], 'wizard', PROBE, 'run'])
    return 1 if status else 0


if __name__ == '__main__':
    sys.exit(main())
