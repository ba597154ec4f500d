#!/usr/bin/env python3
"""The program has one tray icon: an automatic start that stays for a later
schedule tells its notices ("is checking for pending backups!", "will remain
active ...") through the control panel's own tray icon, and no second icon
is docked for them.

The program runs on an X server of its own with a notification area
(vx_tray_counter) that counts the icons docked into it. A second start shows the
control panel, which the first start does only after its notices: once the
panel is there, every icon the start made is docked.

Usage: tray_icon.py VOSKAREX TRAY_HOST SOURCE_DIR
Exits with 77 (skipped) where Xvfb, xdotool or dbus-run-session is missing.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

# The helpers of the other test run on an X server of its own.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from signal_modal import DEADLINE, SKIP, program_env, visible_windows, wait_for


def icons(count_file):
    """(icons docked now, icons docked ever), (0, 0) before the first."""
    try:
        with open(count_file) as f:
            now, ever = f.read().split()
        return int(now), int(ever)
    except (OSError, ValueError):
        return 0, 0


def one_run(program, tray_host):
    with tempfile.TemporaryDirectory() as home:
        env = program_env(home)
        settings = os.path.join(env['XDG_CONFIG_HOME'], 'Voskarex6')
        os.makedirs(settings)
        os.makedirs(os.path.join(home, 'src'))
        task = os.path.join(home, 'evening.buj')
        with open(task, 'w', encoding='utf-8') as f:
            f.write(f'[Global]\r\nDestination={home}/dest\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\n'
                    f'BackupMode=1\r\nSource={home}/src\r\n')
        # A daily schedule due tomorrow keeps the automatic start resident.
        tomorrow = (datetime.date.today() - datetime.date(1899, 12, 30)).days + 693594 + 1
        with open(os.path.join(settings, 'Voskarex.ini'), 'w', encoding='utf-8') as f:
            f.write(f'[Config]\r\nTaskCount=16\r\n[AutoTask0]\r\nName={task}\r\nMode=3\r\n'
                    f'BackupDate={tomorrow}\r\nBackupTime=64800000\r\n')
        count_file = os.path.join(home, 'icons')
        host = subprocess.Popen([tray_host, count_file])
        log = open(os.path.join(home, 'auto.log'), 'w+')
        resident = None
        try:
            if not wait_for('the notification area', lambda: os.path.exists(count_file), host):
                return False
            resident = subprocess.Popen([program, '-auto'], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
            if not wait_for('the first tray icon', lambda: icons(count_file)[0] >= 1, resident):
                return False
            with open(os.path.join(home, 'second.log'), 'w') as second_log:
                second = subprocess.Popen([program], env=env, cwd=home, stdout=second_log, stderr=subprocess.STDOUT)
                try:
                    second.wait(DEADLINE)
                except subprocess.TimeoutExpired:
                    second.kill()
                    second.wait()
            if not wait_for('the control panel', lambda: visible_windows(resident.pid, 'Control Panel'), resident):
                return False
            now, ever = icons(count_file)
            if (now, ever) != (1, 1):
                log.seek(0)
                print(f'tray_icon: {now} tray icons docked now, {ever} ever; the program has one\n{log.read()}',
                      file=sys.stderr)
                return False
            return True
        finally:
            if resident is not None and resident.poll() is None:
                resident.kill()
                resident.wait()
            host.kill()
            host.wait()
            log.close()


def main():
    program, tray_host, source = sys.argv[1:4]
    if len(sys.argv) > 4:
        return 0 if one_run(program, tray_host) else 1
    missing = [tool for tool in ('Xvfb', 'xdotool', 'dbus-run-session') if not shutil.which(tool)]
    if missing:
        print('tray_icon: skipped, missing ' + ', '.join(missing))
        return SKIP
    xvfb = os.path.join(source, 'tests', 'support', 'on-own-xvfb')
    return subprocess.call(['dbus-run-session', '--', xvfb, '1280x800x24', sys.executable, sys.argv[0],
                            program, tray_host, source, 'run'])


if __name__ == '__main__':
    sys.exit(main())
