#!/usr/bin/env python3
"""The programs stay in the tray: on an X server of their own, with a stand-in
notification area (vx_tray_host) that docks their tray icons.

- auto: "Voskarex -auto" with a schedule due in a few seconds and a second one
  due later stays after the first run's progress window closed, makes the
  second run, keeps its tray icon, and ends from its tray menu ("Quit
  program") with exit 0 and the settings file written (its lists kept).
- panel: the control panel with "Keep running in background" ticked hides on a
  left click on the tray icon and on its close box; the program stays (a second
  start brings the panel back) and ends from the tray menu, writing the
  settings file.
- watchdog: "VxWatchdog -hide -force" stays in the tray after its window
  closed and ends with "Quit monitoring", writing its settings file.
- second (the program test OneTrayIcon): a second plain start while
  "Voskarex -auto" checks its schedules (one due later) shows the control
  panel once the check is done; the notices of the automatic start went
  through the program's one tray icon; the close box hides the panel into the
  tray again and another start brings it back.

Usage: resident_tray.py BIN_DIR SOURCE_DIR [CASE...]   (default: auto panel watchdog)
Exits with 77 (skipped) where Xvfb, xdotool or dbus-run-session is missing.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from x11_program import DEADLINE, fail, program_env, read, visible_windows, wait_for

SKIP = 77


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(text.replace('\n', '\r\n'))


class TrayHost:
    """The stand-in notification area and what it told of the icons."""

    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.ready = False
        self.icons = {}  # window -> pid, while docked
        self.docked = []  # (window, pid) of every dock
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            with self.lock:
                if words == ['ready']:
                    self.ready = True
                elif len(words) == 3 and words[0] == 'dock':
                    self.icons[words[1]] = int(words[2])
                    self.docked.append((words[1], int(words[2])))
                elif len(words) == 2 and words[0] == 'gone':
                    self.icons.pop(words[1], None)

    def icons_of(self, pid):
        with self.lock:
            return [w for w, p in self.icons.items() if p == pid]

    def ever_docked_by(self, pid):
        with self.lock:
            return [w for w, p in self.docked if p == pid]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def settings_dir(env):
    return os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')


def write_task(path, source, dest, dest_mode=2):
    write(path, f'[Global]\nDestination={dest}\nDestMode={dest_mode}\nCompress=0\nCompressAsZip=0\nDirCount=1\n'
                f'[Dir000]\nEnabled=1\nBackupMode=1\nSource={source}\n')


def schedule_keys(task, at, weekdays):
    """The keys of a daily-at-a-time schedule of task, next due at the local
    datetime at."""
    day = (at.date() - datetime.date(1899, 12, 30)).days + 693594
    msecs = ((at.hour * 60 + at.minute) * 60 + at.second) * 1000
    return f'Name={task}\nMode=3\nWeekDay={weekdays}\nBackupDate={day}\nBackupTime={msecs}\n'


def user_with_task(home, name):
    """A user of its own under home with a backup task file name: its
    environment, its settings file (not yet written) and the task file."""
    env = program_env(home)
    task = os.path.join(home, name)
    write_task(task, os.path.join(home, 'src'), os.path.join(home, 'dest'))
    write(os.path.join(settings_dir(env), 'Voskarex.cfg'), '[Config]\nImageStyle=0\n')
    return env, os.path.join(settings_dir(env), 'Voskarex.ini'), task


def started(program, args, env, home, name):
    log = open(os.path.join(home, name + '.log'), 'w+')
    proc = subprocess.Popen([program, *args], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
    return proc, log


def finish(proc, log):
    """Ends proc if it still runs; what it wrote."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    log.seek(0)
    output = log.read()
    log.close()
    return output


def second_start(program, env, home):
    """A plain start beside the running program; it hands over and ends."""
    second, second_log = started(program, [], env, home, 'second')
    try:
        second.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        pass
    output = finish(second, second_log)
    return second.returncode == 0 or fail(f'the second start ended with {second.returncode}:\n{output}')


def close_box(tray, window):
    """The close box of window, as a window manager asks for it."""
    tray.proc.stdin.write('close ' + window + '\n')
    tray.proc.stdin.flush()


def click(window, button):
    subprocess.run(['xdotool', 'mousemove', '--window', window, '12', '12', 'click', str(button)])


def quit_from_tray_menu(tray, pid, proc, item_from_end):
    """Right click on pid's tray icon and the menu item item_from_end places
    above the menu's end (separators do not count); the exit code."""
    icons = tray.icons_of(pid)
    if not icons:
        return fail('no tray icon for the menu'), None
    before = set(visible_windows(pid))
    click(icons[-1], 3)
    menu = []

    def menu_shown():
        menu[:] = [w for w in visible_windows(pid) if w not in before]
        return bool(menu)

    if not wait_for('the tray menu', menu_shown, proc):
        return False, None
    subprocess.run(['xdotool', 'key', '--delay', '100', *(['Up'] * item_from_end), 'Return'])
    try:
        return True, proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        return fail('the program did not end from its tray menu'), None


def auto_case(bin_dir, tray):
    program = os.path.join(bin_dir, 'Voskarex')
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        ini = os.path.join(settings_dir(env), 'Voskarex.ini')
        src = os.path.join(home, 'src')
        write(os.path.join(src, 'a.txt'), 'alpha')
        first, second = os.path.join(home, 'first.buj'), os.path.join(home, 'second.buj')
        write_task(first, src, os.path.join(home, 'dest-first'))
        write_task(second, src, os.path.join(home, 'dest-second'))
        now = datetime.datetime.now().replace(microsecond=0)
        # The first runs also when the start is slower than its time (run if
        # missed); the second comes well after the first run.
        write(ini, '[Config]\nTaskCount=16\nStartup=1\nWaitTime=2\n[MyBackup]\nCount=1\nTask0=' + first + '\n'
                   '[AutoTask0]\n' + schedule_keys(first, now + datetime.timedelta(seconds=15), 0x37F)
                   + '[AutoTask1]\n' + schedule_keys(second, now + datetime.timedelta(seconds=45), 0x27F))
        write(os.path.join(settings_dir(env), 'Voskarex.cfg'), '[Config]\nImageStyle=0\n')
        proc, log = started(program, ['-auto'], env, home, 'auto')
        ok = False
        try:
            copied = lambda name: os.path.exists(os.path.join(home, name, 'a.txt'))
            progress_gone = lambda: not visible_windows(proc.pid, '=>')
            if not (wait_for('the first run', lambda: copied('dest-first'), proc)
                    and wait_for('the first progress window to close', progress_gone, proc)
                    and wait_for('the second run', lambda: copied('dest-second'), proc)
                    and wait_for('the second progress window to close', progress_gone, proc)):
                return False
            if proc.poll() is not None or not tray.icons_of(proc.pid):
                return fail('the resident program or its tray icon is gone')
            # What the program writes when it ends.
            os.remove(ini)
            done, code = quit_from_tray_menu(tray, proc.pid, proc, 2)
            if not done:
                return False
            ok = code == 0 or fail(f'auto: exit {code}')
        finally:
            output = finish(proc, log)
            if not ok:
                print(output, file=sys.stderr)
        written = read(ini)
        for expected in ('[Config]', '[AutoTask1]', 'Task0=' + first):
            if expected not in written:
                ok = fail(f'auto: "{expected}" not in the settings file:\n{written}')
        return ok


def panel_case(bin_dir, tray):
    program = os.path.join(bin_dir, 'Voskarex')
    with tempfile.TemporaryDirectory() as home:
        env, ini, task = user_with_task(home, 'kept.buj')
        write(ini, '[Config]\nTaskCount=16\nSysTray=1\n[MyBackup]\nCount=1\nTask0=' + task + '\n')
        proc, log = started(program, [], env, home, 'panel')
        ok = False
        try:
            panel = lambda: visible_windows(proc.pid, 'Control Panel')
            hidden = lambda: not panel()
            if not (wait_for('the control panel', panel, proc)
                    and wait_for('the tray icon', lambda: tray.icons_of(proc.pid), proc)):
                return False
            # A left click on the icon while the panel is in front.
            subprocess.run(['xdotool', 'windowactivate', '--sync', panel()[0]], capture_output=True)
            subprocess.run(['xdotool', 'windowfocus', '--sync', panel()[0]], capture_output=True)
            click(tray.icons_of(proc.pid)[-1], 1)
            if not wait_for('the panel to hide on a left click', hidden, proc):
                return False
            # A second start shows the panel of the first, which still runs.
            if not (second_start(program, env, home) and wait_for('the panel to show again', panel, proc)):
                return False
            close_box(tray, panel()[0])
            if not wait_for('the panel to hide on its close box', hidden, proc):
                return False
            if proc.poll() is not None or not tray.icons_of(proc.pid):
                return fail('panel: the program or its tray icon is gone')
            os.remove(ini)
            done, code = quit_from_tray_menu(tray, proc.pid, proc, 2)
            if not done:
                return False
            ok = code == 0 or fail(f'panel: exit {code}')
        finally:
            output = finish(proc, log)
            if not ok:
                print(output, file=sys.stderr)
        written = read(ini)
        for expected in ('[Config]', 'SysTray=1', 'Task0=' + task):
            if expected not in written:
                ok = fail(f'panel: "{expected}" not in the settings file:\n{written}')
        return ok


def second_case(bin_dir, tray):
    program = os.path.join(bin_dir, 'Voskarex')
    with tempfile.TemporaryDirectory() as home:
        env, ini, task = user_with_task(home, 'evening.buj')
        later = datetime.datetime.now().replace(microsecond=0) + datetime.timedelta(hours=3)
        write(ini, '[Config]\nTaskCount=16\n[AutoTask0]\n' + schedule_keys(task, later, 0x27F))
        proc, log = started(program, ['-auto'], env, home, 'auto')
        ok = False
        try:
            panel = lambda: visible_windows(proc.pid, 'Control Panel')
            hidden = lambda: not panel()
            # The icon docks with the first notice ("is checking for pending
            # backups!"), while the check runs: the start comes during it.
            if not (wait_for('the tray icon', lambda: tray.icons_of(proc.pid), proc)
                    and second_start(program, env, home)
                    and wait_for('the control panel after the check', panel, proc)):
                return False
            # Every notice of the check is out once the panel shows.
            docked = tray.ever_docked_by(proc.pid)
            if len(docked) != 1 or tray.icons_of(proc.pid) != docked:
                return fail(f'second: tray icons docked {docked}, docked now {tray.icons_of(proc.pid)}; '
                            'the program has one')
            # Its schedule keeps it in the background: the close box hides the
            # panel, and a start brings it back.
            close_box(tray, panel()[0])
            if not (wait_for('the panel to hide on its close box', hidden, proc)
                    and second_start(program, env, home)
                    and wait_for('the panel to show again', panel, proc)):
                return False
            if tray.ever_docked_by(proc.pid) != docked or tray.icons_of(proc.pid) != docked:
                return fail(f'second: tray icons docked {tray.ever_docked_by(proc.pid)}, '
                            f'docked now {tray.icons_of(proc.pid)}; the program has one')
            ok = True
        finally:
            output = finish(proc, log)
            if not ok:
                print(output, file=sys.stderr)
        return ok


def watchdog_case(bin_dir, tray):
    program = os.path.join(bin_dir, 'VxWatchdog')
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        src = os.path.join(home, 'src')
        os.makedirs(src)
        task = os.path.join(home, 'watched.buj')
        # The watchdog copies only into the full folder structure.
        write_task(task, src, os.path.join(home, 'dest'), dest_mode=1)
        ini = os.path.join(settings_dir(env), 'VxWatchdog.ini')
        write(ini, f'[Config]\nSysTray=1\nCount=1\n[Monitor00]\nBackupTask={task}\nDirectory={src}\nEnabled=1\n')
        proc, log = started(program, ['-hide', '-force'], env, home, 'watchdog')
        ok = False
        try:
            if not wait_for('the watchdog tray icon', lambda: tray.icons_of(proc.pid), proc):
                return False
            if visible_windows(proc.pid, 'Direct backup'):
                return fail('watchdog: the window shows')
            if proc.poll() is not None:
                return fail('watchdog: the program ended')
            os.remove(ini)
            # "Quit monitoring" is the second item from the end ("Cancel").
            done, code = quit_from_tray_menu(tray, proc.pid, proc, 2)
            if not done:
                return False
            ok = code == 0 or fail(f'watchdog: exit {code}')
        finally:
            output = finish(proc, log)
            if not ok:
                print(output, file=sys.stderr)
        written = read(ini)
        for expected in ('[Config]', src):
            if expected not in written:
                ok = fail(f'watchdog: "{expected}" not in the settings file:\n{written}')
        return ok


CASES = {'auto': auto_case, 'panel': panel_case, 'watchdog': watchdog_case, 'second': second_case}
DEFAULT_CASES = ('auto', 'panel', 'watchdog')


def main():
    bin_dir = sys.argv[1]
    if sys.argv[3:4] == ['--on-server']:
        tray = TrayHost(os.path.join(bin_dir, 'vx_tray_host'))
        try:
            if not wait_for('the tray host', lambda: tray.ready, tray.proc):
                return 1
            return 0 if CASES[sys.argv[4]](bin_dir, tray) else 1
        finally:
            tray.stop()
    missing = [tool for tool in ('Xvfb', 'xdotool', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('resident_tray: skipped, missing ' + ', '.join(missing))
        return SKIP
    # Each case on a server and a session bus of its own.
    xvfb = os.path.join(sys.argv[2], 'tests', 'support', 'on-own-xvfb')
    failed = 0
    for case in sys.argv[3:] or DEFAULT_CASES:
        code = subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0],
                                bin_dir, sys.argv[2], '--on-server', case])
        if code != 0:
            print(f'resident_tray: case {case} failed', file=sys.stderr)
            failed = 1
    return failed


if __name__ == '__main__':
    sys.exit(main())
