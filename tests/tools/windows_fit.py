#!/usr/bin/env python3
"""The windows of the main program as a user starts it fit a 1280x800 screen.

normal: the control panel, the restore, verify and cleanup dialogs handed to
it by a second start, the task window of "-edit", the wizard of a new task
and the question of a start with a backup task file ("Voskarex task.buj",
no program running) each open inside the screen; the question is asked.

scaled: at QT_SCALE_FACTOR=2 (the screen is 640x400 logical pixels) the
control panel, the wizard and the task window open inside the screen and ask
for no minimum size larger than it.

owner: the task window opened with Edit from the control panel is transient
for the panel, without and with a notification area (vx_tray_host), there
after a click on the program's icon.

large: on a 1366x768 screen the cleanup dialog handed to the running
program opens with its frame inside the screen (twelve tries, each a first
showing in a home of its own).

fresh: a user's first start at QT_SCALE_FACTOR=2 (no settings): the first
task window ("Configure task" of the wizard) is never larger than the
screen from its show on, and opens inside it.

squeezed: at QT_SCALE_FACTOR=2 the preferences and the four companions show
no control smaller than the least size its layout may give it (their pages
scroll instead).

german: a first start in German, on a dark desktop, 1366x768: the control
panel, sized while it holds no task, grows to show the first task the user
opens whole, without scroll bars.

saved: on a 1366x768 screen a verify task handed to the running program
while the task window asks "Save?" opens, once the question is answered,
with its frame inside the screen (twelve tries, each in a home of its own).

matrix SHARD SHARDS: the whole space, a cell each: every top-level window
of the programs x every way it is opened (its own command line, a task file
and the start question, from the shown panel, handed to a running program;
WAYS lists the pairs)
x screens x QT_SCALE_FACTOR x English light / German dark. In each cell, on
an Xvfb server of its own with openbox: the program is alive 10 s after the
window mapped, the window has painted (not black), its frame with its title
is inside the screen, no control of it is below its least size; a dialog
handed over belongs to the shown panel and stands centred over it. CI runs the
pair cover of the dimensions plus the cells issues named (test_matrix.py;
VX_FULL_MATRIX=1: the full product), the rows with index SHARD modulo SHARDS,
VX_WINDOW_CELLS (default 1) at a time. Cells of a fault still open
(OPEN_FAULTS) are reported as skipped with its reason.

fresh, squeezed and german look into the program through PROBE (tests/support/
WidgetSizeProbe.cpp), loaded with LD_PRELOAD.

The test's server runs openbox where it is installed: "inside" is checked
for the frame the window manager puts around a window (the window alone
without one).

Usage: windows_fit.py VOSKAREX SOURCE_DIR TRAY_HOST PROBE [CASE]
Exits with 77 (skipped) where Xvfb, xdotool, xprop or dbus-run-session is
missing.
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from test_matrix import matrix_rows
from x11_program import DEADLINE, program_env, read, stop, visible_windows, wait_for

SKIP = 77
TRIES = 12  # of a window placed at a moment the window manager chooses
OWNER_TRIES = 4
TRAY_HOST = None
PROBE = None
SCREEN = [1280, 800]
CASES = {'normal': (1280, 800), 'scaled': (1280, 800), 'owner': (1280, 800), 'large': (1366, 768),
         'fresh': (1280, 800), 'squeezed': (1280, 800), 'german': (1366, 768), 'saved': (1366, 768)}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('windows_fit: FAIL: ' + what, file=sys.stderr, flush=True)
    return ok


def geometry(window):
    """The window's place on the screen and size (xdotool's place counts a
    window manager's frame twice)."""
    text = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True).stdout
    values = {}
    for line in text.splitlines():
        key, _, value = line.strip().partition(':')
        values[key] = value.strip()
    return tuple(int(values.get(k, -1)) for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width',
                                                   'Height'))


def frame(window):
    """The frame around the window: left, right, top, bottom."""
    text = subprocess.run(['xprop', '-id', window, '_NET_FRAME_EXTENTS'], capture_output=True, text=True).stdout
    found = re.search(r'= (\d+), (\d+), (\d+), (\d+)', text)
    return tuple(int(v) for v in found.groups()) if found else (0, 0, 0, 0)


def minimum_size(window):
    text = subprocess.run(['xprop', '-id', window, 'WM_NORMAL_HINTS'], capture_output=True, text=True).stdout
    found = re.search(r'minimum size: (\d+) by (\d+)', text)
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def check_inside(what, window, scaled=False):
    x, y, w, h = geometry(window)
    left, right, top, bottom = frame(window)
    x, y, w, h = x - left, y - top, w + left + right, h + top + bottom
    check(x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1],
          f'{what}: {w}x{h} at {x},{y} (with its frame) is not inside the {SCREEN[0]}x{SCREEN[1]} screen')
    if scaled:
        mw, mh = minimum_size(window)
        check(mw <= SCREEN[0] and mh <= SCREEN[1],
              f'{what}: its minimum size {mw}x{mh} is larger than the screen')


class Home:
    """A user of the test's own. settings: 'fresh' (none: a first start),
    'german' (a first start of a German user on a dark desktop), 'ask' (the
    icon-style question still to come), else English and light."""

    def __init__(self, scale=None, tasks=False, settings=None, probe=False, dark_german=False):
        self.dir = tempfile.TemporaryDirectory()
        self.path = self.dir.name
        self.env = program_env(self.path)
        if scale:
            self.env['QT_SCALE_FACTOR'] = scale
        if probe:
            self.probe = os.path.join(self.path, 'probe.txt')
            self.env['VX_WIDGET_PROBE'] = self.probe
            self.env['LD_PRELOAD'] = PROBE
            # A sanitizer build's runtime is loaded after the probe then.
            self.env['ASAN_OPTIONS'] = self.env.get('ASAN_OPTIONS', '') + ':verify_asan_link_order=0'
        folder = os.path.join(self.env['XDG_CONFIG_HOME'], 'Voskarex6')
        os.makedirs(os.path.join(self.path, 'src'))
        os.makedirs(os.path.join(self.path, 'backup'))
        self.task = self.write('task.buj', '[Global]\r\nDestination={home}/dest\r\nDirCount=1\r\n[Dir000]\r\n'
                                           'BackupMode=1\r\nSource={home}/src\r\n')
        if settings == 'german' or dark_german:
            self.env.update(LANGUAGE='de', GTK_THEME='Adwaita:dark')
        if settings not in ('fresh', 'german'):
            # Settings that exist: no first-start question (nor the
            # icon-style one but where asked for); the wizard for new tasks;
            # with tasks, the task in the panel's list.
            os.makedirs(folder)
            dark = 1 if dark_german else 0
            config = f'[Config]\r\nDarkMode={dark}\r\n' if settings == 'ask' else \
                f'[Config]\r\nImageStyle=0\r\nDarkMode={dark}\r\n'
            with open(os.path.join(folder, 'Voskarex.cfg'), 'w', encoding='utf-8') as f:
                f.write(config + '[Updates]\r\nAutoUpdate=0\r\n')
            listed = f'[MyBackup]\r\nCount=1\r\nTask0={self.task}\r\n' if tasks else ''
            with open(os.path.join(folder, 'Voskarex.ini'), 'w', encoding='utf-8') as f:
                f.write(f'[Config]\r\nUseWizard=1\r\n[Updates]\r\nAutoUpdate=0\r\n{listed}')
        self.tools = {
            'restore dialog': self.write('photos.rsj', '[Restore]\r\nSource={home}/backup\r\n'
                                                       'DestDir={home}/restored\r\nMode=0\r\n'),
            'verify dialog': self.write('photos.vfj', '[Verify]\r\nSource={home}/backup\r\nMode=0\r\n'),
            'cleanup dialog': self.write('photos.cuj', '[Cleanup]\r\nDirectory={home}/backup\r\n'),
        }
        self.procs = []

    def write(self, name, text):
        path = os.path.join(self.path, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text.format(home=self.path))
        return path

    def start(self, program, *args):
        log = open(os.path.join(self.path, f'run{len(self.procs)}.log'), 'w+')
        proc = subprocess.Popen([program, *args], env=self.env, cwd=self.path, stdout=log,
                                stderr=subprocess.STDOUT)
        self.procs.append((proc, log))
        return proc

    def window(self, proc, title, known=()):
        """The first visible window of proc whose title holds title and that
        is not in known; None (failure told) at the deadline."""
        found = []

        def seen():
            # Only windows that are there (one may go while it is looked at).
            found[:] = [w for w in visible_windows(proc.pid, title) if w not in known and geometry(w)[2] > 1]
            return bool(found)

        if not wait_for(f'the window "{title}"', seen, proc):
            check(False, f'no window "{title}"')
            return None
        return found[0]

    def close(self):
        for proc, log in self.procs:
            stop(proc)
            if failures:
                log.seek(0)
                print(log.read(), file=sys.stderr)
            log.close()
        self.dir.cleanup()


def panel_and_wizard(home, program, scaled=False):
    """The control panel, and the wizard its "New" (Alt+N) opens."""
    suffix = ' at scale 2' if scaled else ''
    panel = home.start(program)
    window = home.window(panel, 'Control Panel')
    if window:
        check_inside('the control panel' + suffix, window, scaled)
        subprocess.run(['xdotool', 'windowfocus', '--sync', window])
        subprocess.run(['xdotool', 'key', 'alt+n'])
        wizard = home.window(panel, 'wizard', (window,))
        if wizard:
            check_inside('the wizard' + suffix, wizard, scaled)
    panel.terminate()
    panel.wait(120)


def normal(program):
    home = Home()
    try:
        panel_and_wizard(home, program)
        for what, task in home.tools.items():
            panel = home.start(program)
            panel_window = home.window(panel, 'Control Panel')
            second = home.start(program, task)
            second.wait(120)
            dialog = home.window(panel, 'photos', (panel_window,))
            if dialog:
                check_inside(what, dialog)
            panel.terminate()
            panel.wait(120)
        editor = home.start(program, '-edit', home.task)
        window = home.window(editor, 'task')
        if window:
            check_inside('the task window', window)
        editor.terminate()
        editor.wait(120)
        # A file manager opens a task file: the start question, not the
        # panel; Cancel ends the program.
        asked = home.start(program, home.task)
        window = home.window(asked, 'Voskara')
        if window:
            check_inside('the start question', window)
            panels = []

            def ended():
                # "Cancel" is the last button of the row along the bottom;
                # a window shown before the question (the splash) takes the
                # click harmlessly.
                for shown in visible_windows(asked.pid, 'Voskara'):
                    name = subprocess.run(['xdotool', 'getwindowname', shown], capture_output=True, text=True).stdout
                    if 'Control Panel' in name:
                        panels.append(shown)
                        continue
                    _, _, width, height = geometry(shown)
                    if width > 100 and height > 60:
                        subprocess.run(['xdotool', 'mousemove', '--window', shown, str(width - 62), str(height - 34),
                                        'click', '1'])
                return asked.poll() is not None

            check(wait_for('the end after Cancel in the start question', ended) and not panels,
                  'the start with a task file did not ask its question (the control panel showed)')
    finally:
        home.close()


def scaled(program):
    home = Home('2')
    try:
        panel_and_wizard(home, program, True)
        editor = home.start(program, '-edit', home.task)
        window = home.window(editor, 'task')
        if window:
            check_inside('the task window at scale 2', window, True)
    finally:
        home.close()


def transient_for(window):
    text = subprocess.run(['xprop', '-id', window, 'WM_TRANSIENT_FOR'], capture_output=True, text=True).stdout
    found = re.search(r'window id # (0x[0-9a-f]+)', text)
    return int(found.group(1), 16) if found else None


def docked(host, pid):
    """The window of pid's icon once the notification area host took it;
    None at the deadline."""
    found = queue.Queue()

    def listen():
        for line in host.stdout:
            words = line.split()
            if words[:1] == ['dock'] and words[2:3] == [str(pid)]:
                found.put(words[1])
                return

    threading.Thread(target=listen, daemon=True).start()
    try:
        return found.get(timeout=DEADLINE)
    except queue.Empty:
        return None


def owner(program):
    """The task window of Edit belongs to the panel, with and without a
    notification area; with one, after a click on the program's icon too
    (the icon's window has had the input)."""
    # With one, the click and Edit come at once (the icon's window has the
    # input for a moment): a few tries.
    for tray in (False,) + (True,) * OWNER_TRIES:
        what = 'with a notification area' if tray else 'without a notification area'
        host = subprocess.Popen([TRAY_HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) if tray \
            else None
        if host:
            check(host.stdout.readline().strip() == 'ready', 'the notification area did not start')
        home = Home(tasks=True)
        try:
            panel = home.start(program)
            window = home.window(panel, 'Control Panel')
            if not window:
                continue
            if host:
                icon = docked(host, panel.pid)
                check(icon, 'the program put no icon into the notification area')
                if icon:
                    subprocess.run(['xdotool', 'mousemove', '--window', icon, '12', '12', 'click', '1'])
                # To the panel, wherever the input is.
                subprocess.run(['xdotool', 'key', '--window', window, 'ctrl+e'])
            else:
                subprocess.run(['xdotool', 'windowfocus', '--sync', window])
                subprocess.run(['xdotool', 'key', 'ctrl+e'])
            editor = home.window(panel, 'task', (window,))
            if editor:
                found = transient_for(editor)
                check(found == int(window),
                      f'the task window {what} belongs to {found and hex(found)}, not to the panel {hex(int(window))}')
        finally:
            home.close()
            if host:
                host.stdin.close()
                host.wait(60)


def large(program):
    """Handed over at any moment, the cleanup dialog's frame is inside the
    screen each time: each try in a home of its own, where the dialog has no
    place kept from an earlier showing (where the window manager places
    it)."""
    for attempt in range(TRIES):
        home = Home()
        try:
            panel = home.start(program)
            panel_window = home.window(panel, 'Control Panel')
            second = home.start(program, home.tools['cleanup dialog'])
            second.wait(120)
            dialog = home.window(panel, 'photos', (panel_window,))
            if dialog:
                check_inside(f'the handed-over cleanup dialog (try {attempt + 1})', dialog)
        finally:
            home.close()


def saved(program):
    """A verify task handed over while the task window asks "Save?": once
    the question is answered, the verify dialog opens with its frame inside
    the screen, each try in a home of its own."""
    for attempt in range(TRIES):
        home = Home(tasks=True)
        try:
            panel = home.start(program)
            panel_window = home.window(panel, 'Control Panel')
            if not panel_window:
                return
            subprocess.run(['xdotool', 'windowactivate', '--sync', panel_window])
            subprocess.run(['xdotool', 'key', '--window', panel_window, 'ctrl+e'])
            editor = home.window(panel, 'Configure backup task', (panel_window,))
            if not editor:
                return
            # A change (a box of the options page), then Close asks.
            subprocess.run(['xdotool', 'windowactivate', '--sync', editor])
            subprocess.run(['xdotool', 'key', '--delay', '300', 'ctrl+o', 'Tab', 'space', 'alt+c'])
            question = home.window(panel, 'Confirm', (panel_window, editor))
            if not question:
                return
            second = home.start(program, home.tools['verify dialog'])
            second.wait(120)
            # No: the task window closes unsaved, the verify dialog opens.
            subprocess.run(['xdotool', 'key', '--window', question, 'alt+n'])
            dialog = home.window(panel, 'photos', (panel_window, editor, question))
            if dialog:
                check_inside(f'the verify dialog handed over after "Save?" (try {attempt + 1})', dialog)
        finally:
            home.close()


def probed(home, proc, title):
    """The probe's line of proc's window whose title holds title, once the
    window and the line stayed the same for a second (the window manager
    has framed it, the window has grown): (window, squeezed controls,
    scrolls, largest size); None (failure told) at the deadline."""
    seen = []

    def settled():
        found = [w for w in visible_windows(proc.pid, title) if geometry(w)[2] > 1]
        lines = [line.split('\t') for line in read(home.probe).splitlines()]
        lines = [line for line in lines if len(line) == 4 and title in line[0]]
        state = (found[:1], lines[:1], geometry(found[0]) if found else None, frame(found[0]) if found else None)
        seen.append(state)
        recent = seen[-5:]
        return bool(found and lines) and len(recent) == 5 and all(r == state for r in recent)

    if not wait_for(f'the window "{title}" to settle', settled, proc):
        check(False, f'no settled window "{title}" (probe: {read(home.probe)!r})')
        return None
    (window,), ((_, squeezed, scrolls, largest),) = seen[-1][0], seen[-1][1]
    return window, squeezed.strip(), scrolls == 'scrolls', tuple(int(v) for v in largest.split('x'))


def fresh(program):
    """A user's first start at scale 2: the first-start question, the
    defaults, the wizard's "Configure task"."""
    home = Home('2', settings='fresh', probe=True)
    try:
        panel = home.start(program)
        question = home.window(panel, 'Voskara')
        if not question:
            return
        subprocess.run(['xdotool', 'windowfocus', '--sync', question])
        subprocess.run(['xdotool', 'key', 'Return'])
        window = home.window(panel, 'Control Panel')
        if not window:
            return
        subprocess.run(['xdotool', 'windowfocus', '--sync', window])
        subprocess.run(['xdotool', 'key', 'alt+n'])
        wizard = home.window(panel, 'wizard', (window,))
        if not wizard:
            return
        subprocess.run(['xdotool', 'windowfocus', '--sync', wizard])
        subprocess.run(['xdotool', 'key', 'alt+c'])
        found = probed(home, panel, 'Configure backup task')
        if found:
            editor, _, _, (width, height) = found
            check_inside('the first task window at scale 2', editor, True)
            left, right, top, bottom = frame(editor)
            check(width + left + right <= SCREEN[0] and height + top + bottom <= SCREEN[1],
                  f'the first task window at scale 2 was {width}x{height} while shown, larger than the screen')
    finally:
        home.close()


def whole(what, found):
    """The window shows every control at least at the least size its layout
    may give it."""
    if found:
        check(not found[1], f'{what} at scale 2 squeezes {found[1]}')


def squeezed(program):
    """The preferences (after "change the icon style?") and the companions
    at scale 2."""
    home = Home('2', settings='ask', probe=True)
    try:
        panel = home.start(program)
        question = home.window(panel, 'Confirm')
        if question:
            subprocess.run(['xdotool', 'windowfocus', '--sync', question])
            subprocess.run(['xdotool', 'key', 'alt+y'])
            whole('the preferences', probed(home, panel, 'Program preferences'))
        panel.terminate()
        panel.wait(120)
        folder = os.path.dirname(program)
        for name, title in (('VxStarter', 'Start Voskara'), ('VxPlaner', 'Configure backup schedules'),
                            ('VxWatchdog', 'File change monitoring'), ('Moblorix', 'Backup files from')):
            companion = home.start(os.path.join(folder, name))
            whole(name, probed(home, companion, title))
            companion.terminate()
            companion.wait(120)
    finally:
        home.close()


def german(program):
    """A user's first start in German on a dark desktop at 1366x768: the
    panel, sized for no task, grows to show the first task the user opens
    ("Öffnen"), with no row cut and no scroll bar."""
    home = Home(settings='german', probe=True)
    try:
        panel = home.start(program)
        question = home.window(panel, 'Voskara')
        if not question:
            return
        subprocess.run(['xdotool', 'windowfocus', '--sync', question])
        subprocess.run(['xdotool', 'key', 'Return'])
        found = probed(home, panel, 'Steuerzentrale')
        if not found:
            return
        subprocess.run(['xdotool', 'windowfocus', '--sync', found[0]])
        subprocess.run(['xdotool', 'key', 'alt+f'])
        dialog = home.window(panel, 'Sicherungsauftrag', (found[0],))
        if not dialog:
            return
        # The file name field has the input.
        subprocess.run(['xdotool', 'windowfocus', '--sync', dialog])
        subprocess.run(['xdotool', 'type', '--delay', '20', home.task])
        subprocess.run(['xdotool', 'key', 'Return'])
        # The panel takes the task in once the dialog has closed.
        check(wait_for('the file dialog to close', lambda: dialog not in visible_windows(panel.pid), panel),
              'the file dialog stays open')
        found = probed(home, panel, 'Steuerzentrale')
        if found:
            window, cut, scrolls, _ = found
            check_inside('the German control panel', window)
            check(not cut, f'the German control panel squeezes {cut}')
            check(not scrolls, 'the German control panel scrolls on a screen with room for it')
    finally:
        home.close()


# The dimensions of the matrix.
SCREENS = ['1280x720', '1366x768', '1440x900', '1920x1080']
SCALES = ['1', '1.25', '1.5', '2']
LOOKS = ['en-light', 'de-dark']
ALIVE = 10  # seconds the program lives on after the window mapped
PAINTED = 5  # mean byte of a picture that is more than black
# Titles (a part) of the windows, English and German.
TITLES = {
    'panel': ('Control Panel', 'Steuerzentrale'),
    'task': ('Configure backup task', 'Sicherungsauftrag einrichten'),
    'wizard': ('Backup wizard', 'Sicherungsassistent'),
    'preferences': ('Program preferences', 'Programmeinstellungen'),
    'tool': ('photos', 'photos'),
    'question': ('Voskara', 'Voskara'),
    'confirm': ('Confirm', 'Bestätigen'),
    'VxStarter': ('Start Voskara', 'Voskara unter'),
    'VxPlaner': ('Configure backup schedules', 'Sicherungszeitpläne'),
    'VxWatchdog': ('File change monitoring', 'Überwachung von Dateiänderungen'),
    'Moblorix': ('Backup files from', 'Dateien von einem mobilen'),
}
# Window and the way it is opened, as the rows name them.
WAYS = ['panel/own', 'task/own', 'task/question', 'task/panel', 'question/own', 'wizard/panel',
        'preferences/panel', 'restore/handed', 'verify/handed', 'cleanup/handed', 'restore/own',
        'verify/own', 'cleanup/own', 'VxStarter/own', 'VxPlaner/own', 'VxWatchdog/own', 'Moblorix/own']
# Cells issues named: the task window of "-edit" on a laptop screen (it
# crashed there), the German dark panel and the handed-over dialogs at
# 1366x768, the windows at scale 2.
NAMED = [('task/own', '1366x768', '1', 'en-light'), ('task/own', '1366x768', '1', 'de-dark'),
         ('task/question', '1366x768', '1', 'en-light'), ('task/own', '1280x720', '1', 'en-light'),
         ('task/own', '1440x900', '1', 'de-dark'), ('panel/own', '1366x768', '1', 'de-dark'),
         ('cleanup/handed', '1366x768', '1', 'en-light'), ('verify/handed', '1366x768', '1', 'en-light'),
         ('wizard/panel', '1280x720', '2', 'en-light'), ('task/own', '1280x720', '2', 'de-dark'),
         ('preferences/panel', '1280x720', '2', 'en-light'), ('VxPlaner/own', '1280x720', '2', 'de-dark')]

# Faults still open: the cells they hold are reported as skipped with the
# reason instead of run (CI stays green while they are worked on). Each: the
# reason, and for a dimension the values it holds (a dimension not named:
# any value).
OPEN_FAULTS = []
DIMENSIONS = ('way', 'screen', 'scale', 'look')


def open_fault(row):
    """The reason of the open fault that holds the cell row; None."""
    for reason, held in OPEN_FAULTS:
        if all(value in held.get(dimension, (value,)) for dimension, value in zip(DIMENSIONS, row)):
            return reason
    return None


def title(kind, german):
    return TITLES[kind][1 if german else 0]


def key_to(window, *keys):
    subprocess.run(['xdotool', 'windowactivate', '--sync', window], capture_output=True)
    subprocess.run(['xdotool', 'key', '--window', window, '--delay', '200', *keys])


def open_window(home, program, way, german):
    """Opens the window of way as a user does; (process, window) or None."""
    kind, how = way.split('/')
    folder = os.path.dirname(program)
    if how == 'own' and kind in ('VxStarter', 'VxPlaner', 'VxWatchdog', 'Moblorix'):
        proc = home.start(os.path.join(folder, kind))
        return proc, home.window(proc, title(kind, german))
    if way == 'task/own':
        proc = home.start(program, '-edit', home.task)
        return proc, home.window(proc, title('task', german))
    if kind == 'question' or how == 'question':
        proc = home.start(program, home.task)
        question = home.window(proc, title('question', german))
        if not question or kind == 'question':
            return proc, question
        # Edit: the second of the question's buttons.
        key_to(question, 'alt+e' if not german else 'alt+b')
        return proc, home.window(proc, title('task', german), (question,))
    if way == 'preferences/panel':
        # The icon-style question of a start that has not asked it: Yes
        # opens the preferences.
        proc = home.start(program)
        question = home.window(proc, title('confirm', german))
        if not question:
            return proc, None
        key_to(question, 'alt+y' if not german else 'alt+j')
        return proc, home.window(proc, title('preferences', german), (question,))
    if how == 'own' and kind != 'panel':
        # A first start with a tool file: the panel and the tool's dialog.
        proc = home.start(program, home.tools[kind + ' dialog'])
        return proc, home.window(proc, title('tool', german))
    proc = home.start(program)
    panel = home.window(proc, title('panel', german))
    home.panel = panel
    if kind == 'panel' or not panel:
        return proc, panel
    if kind == 'wizard':
        key_to(panel, 'alt+n')
        return proc, home.window(proc, title('wizard', german), (panel,))
    if kind == 'task':
        key_to(panel, 'ctrl+e')
        return proc, home.window(proc, title('task', german), (panel,))
    second = home.start(program, home.tools[kind + ' dialog'])
    second.wait(DEADLINE)
    return proc, home.window(proc, title('tool', german), (panel,))


def painted(window):
    """The window shows more than black: its picture's mean lightness."""
    x, y, w, h = geometry(window)
    shot = tempfile.NamedTemporaryFile(suffix='.png', delete=False)
    shot.close()
    try:
        subprocess.run(['scrot', '-o', '-a', f'{max(x, 0)},{max(y, 0)},{max(w, 1)},{max(h, 1)}', shot.name],
                       capture_output=True)
        pixels = subprocess.run(['convert', shot.name, 'ppm:-'], capture_output=True).stdout
        # P6: magic, width, height, largest value, then the bytes.
        fields = pixels.split(maxsplit=4)
        data = fields[4] if len(fields) == 5 and fields[0] == b'P6' else b''
        return bool(data) and sum(data) / len(data) > PAINTED
    finally:
        os.unlink(shot.name)


def outer(window):
    """The window's frame: x, y, width, height."""
    x, y, w, h = geometry(window)
    left, right, top, bottom = frame(window)
    return x - left, y - top, w + left + right, h + top + bottom


def check_over(what, dialog, panel):
    """The dialog belongs to the panel and stands centred over it, as far as
    the screen allows (its middle within an eighth of its size: it may grow
    once the window manager has framed it)."""
    check(transient_for(dialog) == int(panel), f'{what}: does not belong to the panel')
    px, py, pw, ph = outer(panel)
    x, y, w, h = outer(dialog)
    want_x = min(max(px + (pw - w) // 2, 0), max(SCREEN[0] - w, 0))
    want_y = min(max(py + (ph - h) // 2, 0), max(SCREEN[1] - h, 0))
    check(abs(x - want_x) <= w // 8 and abs(y - want_y) <= h // 8,
          f'{what}: {w}x{h} at {x},{y}, not centred over the panel {pw}x{ph} at {px},{py} (there: {want_x},{want_y})')


def cell(program, way, scale, look):
    """One cell of the matrix on the server this runs on."""
    german = look == 'de-dark'
    kind = way.split('/')[0]
    settings = 'ask' if way == 'preferences/panel' else None
    home = Home(scale, tasks=way == 'task/panel', settings=settings, probe=True, dark_german=german)
    name = f'{way} {SCREEN[0]}x{SCREEN[1]} scale {scale} {look}'
    try:
        proc, window = open_window(home, program, way, german)
        if not window:
            check(False, f'{name}: the window did not open')
            return
        mapped = time.monotonic()
        while time.monotonic() - mapped < ALIVE and proc.poll() is None:
            time.sleep(0.5)
        if not check(proc.poll() is None, f'{name}: the program ended with {proc.returncode} after the window mapped'):
            return
        check(painted(window), f'{name}: the window is black')
        check_inside(name, window, True)
        if way.endswith('/handed'):
            check_over(name, window, home.panel)
        shown = title('tool' if kind in ('restore', 'verify', 'cleanup') else kind, german)
        lines = [line.split('\t') for line in read(home.probe).splitlines()]
        cut = [line[1] for line in lines if len(line) == 4 and shown in line[0] and line[1].strip()]
        check(not cut, f'{name}: squeezes {cut[0] if cut else ""}')
    finally:
        home.close()


def matrix_cells():
    return matrix_rows([WAYS, SCREENS, SCALES, LOOKS], NAMED)


def run_cell(args, row):
    way, screen, scale, look = row
    xvfb = os.path.join(args[1], 'tests', 'support', 'on-own-xvfb')
    started = time.monotonic()
    done = subprocess.run(['dbus-run-session', '--', xvfb, f'{screen}x24', sys.executable, sys.argv[0], *args,
                           'cell', way, screen, scale, look], capture_output=True, text=True)
    return row, done.returncode, done.stderr, time.monotonic() - started


def matrix(args, shard, shards):
    rows = [row for i, row in enumerate(matrix_cells()) if i % shards == shard]
    parallel = int(os.environ.get('VX_WINDOW_CELLS', '1'))
    started = time.monotonic()
    failed = 0
    skipped = [row for row in rows if open_fault(row)]
    for row in skipped:
        print(f'{" ".join(row)}: skipped, open fault: {open_fault(row)}', flush=True)
    with ThreadPoolExecutor(parallel) as pool:
        for row, code, errors, took in pool.map(lambda r: run_cell(args, r), [r for r in rows if r not in skipped]):
            print(f'{" ".join(row)}: {"ok" if code == 0 else "FAILED"} ({took:.0f} s)', flush=True)
            if code:
                failed += 1
                print(errors, file=sys.stderr, flush=True)
    print(f'{len(rows)} cells, {failed} failed, {len(skipped)} skipped for open faults, '
          f'{time.monotonic() - started:.0f} s', flush=True)
    return 1 if failed else 0


def main():
    global TRAY_HOST, PROBE
    program = os.path.abspath(sys.argv[1])
    TRAY_HOST = os.path.abspath(sys.argv[3])
    PROBE = os.path.abspath(sys.argv[4])
    args = [program, *sys.argv[2:5]]
    if sys.argv[5:6] == ['cell']:
        way, screen, scale, look = sys.argv[6:10]
        SCREEN[:] = [int(v) for v in screen.split('x')]
        manager = subprocess.Popen(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
                ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True).stdout)
            cell(program, way, scale, look)
        finally:
            manager.terminate()
            manager.wait(60)
        return 1 if failures else 0
    if sys.argv[5:6] == ['matrix']:
        missing = [tool for tool in ('Xvfb', 'xdotool', 'xprop', 'xwininfo', 'dbus-run-session', 'openbox', 'scrot',
                                     'convert') if not shutil.which(tool)]
        if missing:
            print('windows_fit: skipped, missing ' + ', '.join(missing))
            return SKIP
        return matrix(args, int(sys.argv[6]), int(sys.argv[7]))
    if len(sys.argv) == 6 and sys.argv[5] in CASES:
        SCREEN[:] = CASES[sys.argv[5]]
        manager = None
        if shutil.which('openbox'):
            manager = subprocess.Popen(['openbox'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # It has taken the screen once it names itself on the root window.
            wait_for('the window manager', lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in subprocess.run(
                ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True).stdout)
        try:
            {'normal': normal, 'scaled': scaled, 'owner': owner, 'large': large, 'fresh': fresh,
             'squeezed': squeezed, 'german': german, 'saved': saved}[sys.argv[5]](program)
        finally:
            if manager:
                manager.terminate()
                manager.wait(60)
        return 1 if failures else 0
    missing = [tool for tool in ('Xvfb', 'xdotool', 'xprop', 'xwininfo', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('windows_fit: skipped, missing ' + ', '.join(missing))
        return SKIP
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    failed = 0
    for case, (width, height) in CASES.items():
        failed |= subprocess.call(['dbus-run-session', '--', xvfb, f'{width}x{height}x24', sys.executable,
                                   sys.argv[0], program, *sys.argv[2:5], case])
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
