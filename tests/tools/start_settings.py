#!/usr/bin/env python3
"""The five programs as a user starts them, on settings they cannot read and
on names that are bytes.

unreadable: each program with an unreadable "Voskarex.cfg", an unreadable
settings file of its own and a settings folder it cannot reach ends with a
message naming the file and the system's reason, exit code 9, and leaves
every file of the folder as it was: started to do its work and started
without arguments (its window, offscreen).

private: each program started on a settings folder and files that others
may read (as older versions left them) leaves them to their owner (0700,
0600), without a word about it.

special: the same for a settings file that is no plain file: a pipe, a link
to /dev/zero, a folder or a link loop in place of "Voskarex.cfg" or of the
program's own file: each start ends within the deadline.

bytes: a home folder, "-ini:", "-logdir:" and task names holding the byte
\\351 (a Latin-1 name), in a UTF-8 locale and in C: each program finds its
settings, tasks, schedules and logs there, and nothing is made under a name
with U+FFFD or "?".

logs: each program run as a user runs it (a backup, a starter group with
its run log, the planner's schedule, the watchdog's timed copy with its
daily log, a device task), under the umask 022, makes every log and file
of its own in the default settings folder for its owner only (0600).

Usage: start_settings.py unreadable|special|private|bytes|logs BIN_DIR
"""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

PROGRAMS = ('Voskarex', 'VxStarter', 'VxPlaner', 'VxWatchdog', 'Moblorix')
EXIT_SETTINGS_UNREADABLE = 9
TIMEOUT = 120
# Root reads every file: file modes apply once these capabilities are gone.
DROP_PRIVILEGES = ['setpriv', '--inh-caps=-all',
                   '--bounding-set=-dac_override,-dac_read_search,-fowner']

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL: ' + what, flush=True)


def shown(data):
    if isinstance(data, bytes):
        return data.decode('utf-8', 'backslashreplace')
    return str(data)


def ini_text(sections):
    """An INI file as the programs write it: UTF-16LE with a byte-order
    mark; names that are no UTF-8 are the code units U+DC80..U+DCFF."""
    lines = ['[Unicode]', 'Encoding=UTF-16LE', '']
    for name, entries in sections:
        lines.append('[%s]' % name)
        for key, value in entries:
            if isinstance(value, bytes):
                value = os.fsdecode(value)
            lines.append('%s=%s' % (key, value))
        lines.append('')
    return ('\ufeff' + '\r\n'.join(lines) + '\r\n').encode('utf-16-le', 'surrogatepass')


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def environment(home, lang):
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'DBUS_SESSION_BUS_ADDRESS',
                        'SESSION_MANAGER', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'LANGUAGE', 'LANG',
                        'LC_ALL', 'LC_MESSAGES', 'LC_CTYPE')}
    env = {os.fsencode(k): os.fsencode(v) for k, v in env.items()}
    env[b'HOME'] = home
    env[b'LC_ALL'] = lang.encode()
    env[b'LANGUAGE'] = b'en'
    runtime = os.path.join(os.path.dirname(home), b'runtime')
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env[b'XDG_RUNTIME_DIR'] = runtime
    return env


def run(args, env, cwd, privileges=(), timeout=TIMEOUT):
    """Exit code (-1 when it did not end in time; it is killed then) and
    what it wrote on standard output and error."""
    p = subprocess.Popen(list(privileges) + args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return -1, out


def run_until(args, env, cwd, done, timeout=TIMEOUT):
    """Starts args and waits until done(p) holds or the program ends, at
    most timeout seconds; then ends it (a resident program stays until
    told). What it wrote on standard output and error."""
    p = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and p.poll() is None and not done(p):
        time.sleep(0.1)
    if p.poll() is None:
        p.terminate()
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
    return out


def tree(path):
    """Every entry below path: name, owner, mode and content hash."""
    entries = []
    for root, dirs, files in os.walk(path):
        for name in sorted(dirs + files):
            full = os.path.join(root, name)
            st = os.lstat(full)
            digest = ''
            if stat.S_ISREG(st.st_mode):
                with open(full, 'rb') as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries.append((os.path.relpath(full, path), st.st_uid, oct(st.st_mode), digest))
    return sorted(entries)


def names_with_replacement(path):
    """Entries below path whose names hold U+FFFD or "?" (a name Qt could
    not carry and built anew)."""
    bad = []
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            if b'\xef\xbf\xbd' in name or b'?' in name:
                bad.append(os.path.join(root, name))
    return bad


# ---- unreadable settings ------------------------------------------------------

def own_settings(program):
    return program + '.ini'


def unattended_args(program, work):
    """A start that does its work and ends, as a scheduled task starts it."""
    if program == 'Voskarex':
        task = os.path.join(work, 'task.buj')
        return ['-force', task]
    if program == 'VxStarter':
        return ['Daily', '-force']
    if program == 'VxPlaner':
        return ['Daily']
    if program == 'VxWatchdog':
        return ['-hide', '-force']
    return ['Phone', '-force', '-close']


# How a file is made unreadable: its reason as the message gives it.
UNREADABLE_KINDS = {
    'mode': ('Access denied', 'Permission denied'),
    'fifo': ('no regular file',),
    'zero': ('no regular file',),
    'dir': ('Is a directory',),
    'loop': ('Too many levels of symbolic links',),
}


def make_unreadable(path, kind):
    """Puts what kind names in place of the file or folder at path; returns
    what sets it back."""
    if kind == 'mode':
        mode = stat.S_IMODE(os.stat(path).st_mode)
        os.chmod(path, 0)
        return lambda: os.chmod(path, mode)
    os.unlink(path)
    if kind == 'fifo':
        os.mkfifo(path, 0o600)
    elif kind == 'zero':
        os.symlink(b'/dev/zero', path)
    elif kind == 'dir':
        os.mkdir(path, 0o700)
    elif kind == 'loop':
        os.symlink(os.path.basename(path), path)
    return lambda: None


def unreadable_rows(bin_dir, rows):
    """rows: (program, what, kind, arguments): what is 'cfg', 'ini' or
    'folder' (the settings folder), arguments None for the start without
    any."""
    privileges = DROP_PRIVILEGES if os.geteuid() == 0 else []
    for program, case, kind, unattended in rows:
        with tempfile.TemporaryDirectory() as top:
            top = top.encode()
            work = os.path.join(top, b'work')
            home = os.path.join(work, b'home')
            settings = os.path.join(home, b'.config', b'Voskarex6')
            cfg = os.path.join(settings, b'Voskarex.cfg')
            ini = os.path.join(settings, own_settings(program).encode())
            write(cfg, ini_text([('Config', [('Language', 'en'), ('ImageStyle', '0')])]))
            write(ini, ini_text([('Config', [('TaskCount', '0')])]))
            write(os.path.join(work, b'task.buj'), ini_text([('Global', [('Destination', '/nowhere')])]))
            # The folders are the user's; the files in question are not
            # readable to them (root-owned 0600 as after a run with sudo).
            for root, dirs, files in os.walk(top):
                os.chmod(root, 0o755)
            # The settings folder as the programs keep it: their owner's.
            os.chmod(settings, 0o700)
            for name in os.listdir(settings):
                os.chmod(os.path.join(settings, name), 0o600)
            unreadable_path = {'cfg': cfg, 'ini': ini, 'folder': settings}[case]
            restore = make_unreadable(unreadable_path, kind)
            before = tree(home)
            args = unattended_args(program, work.decode()) if unattended else []
            row = '%s%s with %s %s' % (program, ' ' + ' '.join(args) if args else ' without arguments',
                                       kind, case)
            code, out = run([os.path.join(bin_dir, program)] + args,
                            environment(home, 'C.UTF-8'), work, privileges)
            after = tree(home)
            restore()
            text = shown(out)
            check(code == EXIT_SETTINGS_UNREADABLE,
                  '%s: exit code %d, not %d\n%s' % (row, code, EXIT_SETTINGS_UNREADABLE, text))
            named = shown(cfg if case == 'folder' else unreadable_path)
            check(named in text, '%s: the message does not name %s\n%s' % (row, named, text))
            check(any(reason in text for reason in UNREADABLE_KINDS[kind]),
                  '%s: the message does not give the reason\n%s' % (row, text))
            check('terminate called' not in text, '%s: the program aborted\n%s' % (row, text))
            check(after == before, '%s: the start changed the home folder\n%s\n%s'
                  % (row, [e for e in after if e not in before], [e for e in before if e not in after]))


def unreadable(bin_dir):
    unreadable_rows(bin_dir, [(program, case, 'mode', unattended) for program in PROGRAMS
                              for case in ('cfg', 'ini', 'folder') for unattended in (True, False)])


def special(bin_dir):
    rows = [(program, case, kind, True) for program in PROGRAMS for case in ('cfg', 'ini')
            for kind in ('fifo', 'zero', 'dir', 'loop')]
    # The window's start reads the same files: a pipe stops neither.
    rows += [(program, 'ini', 'fifo', False) for program in PROGRAMS]
    unreadable_rows(bin_dir, rows)


def private(bin_dir):
    for program in PROGRAMS:
        with tempfile.TemporaryDirectory() as top:
            top = top.encode()
            work = os.path.join(top, b'work')
            home = os.path.join(work, b'home')
            settings = os.path.join(home, b'.config', b'Voskarex6')
            files = [os.path.join(settings, b'Voskarex.cfg'), os.path.join(settings, own_settings(program).encode()),
                     os.path.join(settings, b'Voskarex.log'), os.path.join(settings, b'VxFtp.log')]
            for f in files:
                write(f, ini_text([('Config', [('Language', 'en')])]))
                os.chmod(f, 0o644)
            if program == 'Voskarex':
                # The run's log is made anew, in the folder as it is now.
                os.unlink(files[2])
            write(os.path.join(work, b'task.buj'), ini_text([('Global', [('Destination', '/nowhere')])]))
            for root, dirs, names in os.walk(top):
                os.chmod(root, 0o755)
            row = '%s on a settings folder others may read' % program
            modes = lambda: [stat.S_IMODE(os.lstat(f).st_mode) if os.path.lexists(f) else None
                             for f in [settings] + files]
            want = [0o700] + [0o600] * len(files)
            # A resident program (the watchdog at logon) is ended once it has.
            out = run_until([os.path.join(bin_dir, program)] + unattended_args(program, work.decode()),
                            environment(home, 'C.UTF-8'), work, lambda p: modes() == want)
            got = modes()
            check(got == want, '%s: modes %s, not %s\n%s' % (row, got, want, shown(out)))
            check('could not be limited' not in shown(out), '%s: a line about the rights\n%s' % (row, shown(out)))


# ---- names that are bytes ---------------------------------------------------------

LATIN1 = b'\351'  # "e" with an acute accent in Latin-1: no UTF-8


def backup_task(path, source, dest, log_name=None):
    entries = [('Destination', dest), ('DestMode', '0'), ('DirCount', '1')]
    if log_name:
        entries.append(('LogName', log_name))
    write(path, ini_text([('Global', entries),
                          ('Dir000', [('Enabled', '1'), ('BackupMode', '1'), ('Source', source)])]))


def inotify_count(pid):
    n = 0
    try:
        for fd in os.listdir('/proc/%d/fd' % pid):
            try:
                n += 'inotify' in os.readlink('/proc/%d/fd/%s' % (pid, fd))
            except OSError:
                pass
    except OSError:
        pass
    return n


def watchdog_watches(bin_dir, env, cwd):
    """VxWatchdog at logon: True once it watches a folder."""
    seen = []

    def watching(p):
        if not seen and inotify_count(p.pid) > 0:
            seen.append(p.pid)
        return bool(seen)

    out = run_until([os.path.join(bin_dir, 'VxWatchdog'), '-hide', '-force'], env, cwd, watching, timeout=60)
    return bool(seen), out


def names_are_bytes(bin_dir):
    for lang in ('C.UTF-8', 'C'):
        with tempfile.TemporaryDirectory() as top:
            top = top.encode()
            home = os.path.join(top, b'h' + LATIN1 + b'me')
            settings = os.path.join(home, b'.config', b'Voskarex6')
            tasks = os.path.join(home, b'Documents', b'Voskarex')
            jobs = os.path.join(home, b'Auftr' + LATIN1 + b'ge')
            source = os.path.join(home, b'Quell' + LATIN1)
            write(os.path.join(source, b'caf' + LATIN1 + b'.txt'), b'one')
            write(os.path.join(settings, b'Voskarex.cfg'), ini_text([('Config', [('Language', 'en')])]))
            # A schedule at logon of a task in that task folder, named as the
            # program stores it (its full path).
            write(os.path.join(settings, b'Voskarex.ini'),
                  ini_text([('Config', [('JobDir', jobs), ('TaskCount', '16')]),
                            ('AutoTask0', [('Name', os.path.join(jobs, b'Abend.buj')), ('Mode', '1')])]))
            env = environment(home, lang)
            program = lambda name: os.path.join(bin_dir, name)

            def rows():
                # The task by its name, found in the settings file's task folder.
                dest = os.path.join(home, b'Ziel1')
                backup_task(os.path.join(jobs, b'Nacht.buj'), source, dest)
                yield ('Voskarex -force with the task folder of the settings file',
                       [program('Voskarex'), b'-force', b'Nacht'], 0, dest)
                # The logon start runs the schedule: its backup and its log
                # (no folder given: the settings folder) are made, and its
                # autostart entry stands in the home's autostart folder.
                dest = os.path.join(home, b'Ziel0')
                backup_task(os.path.join(jobs, b'Abend.buj'), source, dest, 'abend.log')
                yield ('Voskarex -auto with a schedule at logon', [program('Voskarex'), b'-auto'], 0,
                       os.path.join(dest, source.lstrip(b'/'), b'caf' + LATIN1 + b'.txt'))
                check(os.path.exists(os.path.join(settings, b'abend.log')), 'Voskarex -auto (%s): no log' % lang)
                check(os.path.exists(os.path.join(home, b'.config', b'autostart', b'Voskarex.desktop')),
                      'Voskarex -auto (%s): no autostart entry in the home' % lang)
                # The settings file of -ini:, the log folder of -logdir: and a
                # task file by its path, each in a folder named by the byte.
                alt = os.path.join(top, b'Einstellung' + LATIN1)
                alt_jobs = os.path.join(top, b'Auftr' + LATIN1 + b'ge2')
                write(os.path.join(alt, b'Voskarex.ini'), ini_text([('Config', [('JobDir', alt_jobs)])]))
                dest = os.path.join(home, b'Ziel2')
                backup_task(os.path.join(alt_jobs, b'Woche.buj'), source, dest, 'woche.log')
                logs = os.path.join(top, b'Protokoll' + LATIN1)
                yield ('Voskarex -ini: -logdir: -force',
                       [program('Voskarex'), b'-ini:' + os.path.join(alt, b'Voskarex.ini'), b'-logdir:' + logs,
                        b'-force', b'Woche'], 0, os.path.join(logs, b'woche.log'))
                dest = os.path.join(home, b'Ziel3')
                task = os.path.join(top, b'Aufgabe' + LATIN1 + b'.buj')
                backup_task(task, source, dest)
                yield ('Voskarex -force with a task file by its path', [program('Voskarex'), b'-force', task], 0, dest)
                # The tools' task files by their paths: found and run (how they
                # end is theirs; a file not found ends with 1).
                for option, ext, section in ((b'-verify', b'vfj', 'Verify'), (b'-restore', b'rsj', 'Restore'),
                                             (b'-clean', b'cuj', 'Cleanup')):
                    tool = os.path.join(top, b'Werkzeug' + LATIN1 + b'.' + ext)
                    write(tool, ini_text([(section, [('Source', os.path.join(home, b'Ziel3')),
                                                     ('LogName', 'tool.log')])]))
                    yield ('Voskarex %s with a task file by its path' % option.decode(),
                           [program('Voskarex'), option, tool], None, None)
                # VxStarter's groups in its settings file of the home.
                dest = os.path.join(home, b'Ziel4')
                backup_task(os.path.join(jobs, b'Gruppe.buj'), source, dest)
                write(os.path.join(settings, b'VxStarter.ini'),
                      ini_text([('Config', [('TaskCount', '1')]),
                                ('Task00', [('Description', 'Daily'), ('Count', '1'),
                                            ('TaskFile00', os.path.join(jobs, b'Gruppe.buj'))])]))
                # Its run log (-logmode:1) lies beside its settings file.
                yield ('VxStarter group', [program('VxStarter'), b'Daily', b'-force', b'-logmode:1'], 0,
                       os.path.join(settings, b'VxStarter.log'))
                # VxPlaner's schedule in its settings file of the home.
                dest = os.path.join(home, b'Ziel5')
                backup_task(os.path.join(jobs, b'Plan.buj'), source, dest)
                write(os.path.join(settings, b'VxPlaner.ini'),
                      ini_text([('Config', [('Count', '1'), ('JobDir', jobs)]),
                                ('Sched00', [('Name', 'Daily'), ('Task', os.path.join(jobs, b'Plan.buj')),
                                             ('Cycles', '2'), ('Steps', '3')])]))
                yield ('VxPlaner schedule', [program('VxPlaner'), b'Daily'], 0, os.path.join(dest, b'Bu01F'))
                # Moblorix's device task in the documents folder of the home.
                devices = os.path.join(top, b'devices')
                write(os.path.join(devices, b'Phone', b'Internal storage', b'DCIM', b'photo.jpg'), b'jpeg')
                dest = os.path.join(home, b'Ziel6')
                # Its task folder is the main program's (JobDir of the settings).
                write(os.path.join(jobs, b'Phone.mxj'),
                      ini_text([('Config', [('DeviceName', 'Phone'), ('Destination', dest), ('DirCount', '1')]),
                                ('Directories', [('Dir00', 'Internal storage/DCIM')])]))
                env[b'VOSKARA_DEVICE_FOLDERS'] = devices
                yield ('Moblorix device task', [program('Moblorix'), b'Phone', b'-force', b'-close'], 0, dest)

            for row, args, want, made in rows():
                row = '%s (%s)' % (row, lang)
                code, out = run(args, env, top)
                text = shown(out)
                if want is None:
                    check(code not in (1, -1) and code >= 0, '%s: exit code %d\n%s' % (row, code, text))
                else:
                    check(code == want, '%s: exit code %d, not %d\n%s' % (row, code, want, text))
                if made:
                    check(os.path.exists(made), '%s: %s was not made\n%s' % (row, shown(made), text))
                for phrase in ('not found', 'Unknown group', 'terminate called'):
                    check(phrase not in text, '%s: "%s"\n%s' % (row, phrase, text))
                bad = names_with_replacement(top)
                check(not bad, '%s: names made anew: %s' % (row, [shown(b) for b in bad]))

            # VxWatchdog watches the folder its settings file of the home names.
            write(os.path.join(settings, b'VxWatchdog.ini'),
                  ini_text([('Config', [('Count', '1'), ('Interval', '3600')]),
                            ('Monitor00', [('BackupTask', os.path.join(jobs, b'Nacht.buj')),
                                           ('Directory', source)])]))
            watching, out = watchdog_watches(bin_dir, env, top)
            row = 'VxWatchdog at logon (%s)' % lang
            check(watching, '%s: no folder is watched\n%s' % (row, shown(out)))
            bad = names_with_replacement(top)
            check(not bad, '%s: names made anew: %s' % (row, [shown(b) for b in bad]))


# ---- the programs' own logs ---------------------------------------------------------

def files_not_private(settings):
    """Regular files directly in the settings folder not made 0600."""
    return sorted((os.fsdecode(name), oct(stat.S_IMODE(os.lstat(os.path.join(settings, name)).st_mode)))
                  for name in os.listdir(settings)
                  if stat.S_ISREG(os.lstat(os.path.join(settings, name)).st_mode)
                  and stat.S_IMODE(os.lstat(os.path.join(settings, name)).st_mode) != 0o600)


def closed_port():
    """A loopback port nobody listens on (just freed)."""
    import socket
    with socket.socket() as sock:
        sock.bind(('127.0.0.1', 0))
        return sock.getsockname()[1]


def own_logs(bin_dir):
    old_umask = os.umask(0o022)
    try:
        for program in PROGRAMS:
            with tempfile.TemporaryDirectory() as top:
                top = top.encode()
                home = os.path.join(top, b'home')
                settings = os.path.join(home, b'.config', b'Voskarex6')
                jobs = os.path.join(home, b'Documents', b'Voskarex')
                source = os.path.join(top, b'src')
                write(os.path.join(source, b'one.txt'), b'one')
                write(os.path.join(settings, b'Voskarex.cfg'), ini_text([('Config', [('Language', 'en')])]))
                task = os.path.join(jobs, b'Nacht.buj')
                backup_task(task, source, os.path.join(top, b'dest'))
                env = environment(home, 'C.UTF-8')
                args = [os.path.join(bin_dir, program)]
                log = None
                resident = False
                if program == 'Voskarex':
                    # Its report mailed to a port nobody answers, with the
                    # mail log on: the log is made all the same.
                    write(os.path.join(settings, b'Voskarex.ini'), ini_text([('Config', [('LogFiles', '2')])]))
                    mailed = os.path.join(top, b'mailed.buj')
                    write(mailed, ini_text([('Global', [('Destination', os.path.join(top, b'dest')), ('DestMode', '0'),
                                                        ('DirCount', '1'), ('SendMail', '1')]),
                                            ('Dir000', [('Enabled', '1'), ('BackupMode', '1'), ('Source', source)]),
                                            ('Mail', [('SMTP', '127.0.0.1'), ('Port', str(closed_port())),
                                                      ('Recipients', 'admin@vx.test')])]))
                    args += ['-force', mailed]
                    log = b'VxSmtp.log'
                elif program == 'VxStarter':
                    write(os.path.join(settings, b'VxStarter.ini'),
                          ini_text([('Config', [('TaskCount', '1')]),
                                    ('Task00', [('Description', 'Daily'), ('Count', '1'), ('TaskFile00', task)])]))
                    args += ['Daily', '-force', '-logmode:1']
                    log = b'VxStarter.log'
                elif program == 'VxPlaner':
                    write(os.path.join(settings, b'VxPlaner.ini'),
                          ini_text([('Config', [('Count', '1'), ('JobDir', jobs)]),
                                    ('Sched00', [('Name', 'Daily'), ('Task', task), ('Cycles', '2'), ('Steps', '3')])]))
                    args += ['Daily']
                elif program == 'VxWatchdog':
                    # A file left pending by the last run: copied at the first
                    # interval, and the day's log is made.
                    write(os.path.join(settings, b'VxWatchdog.ini'),
                          ini_text([('Config', [('Count', '1'), ('Interval', '1'), ('WriteLog', '1')]),
                                    ('Monitor00', [('BackupTask', task), ('Directory', source), ('Enabled', '1'),
                                                   ('Count', '1'), ('File000', os.path.join(source, b'one.txt'))])]))
                    args += ['-hide', '-force']
                    resident = True
                else:
                    devices = os.path.join(top, b'devices')
                    write(os.path.join(devices, b'Phone', b'Internal storage', b'DCIM', b'photo.jpg'), b'jpeg')
                    write(os.path.join(jobs, b'Phone.mxj'),
                          ini_text([('Config', [('DeviceName', 'Phone'), ('Destination', os.path.join(top, b'dest')),
                                                ('DirCount', '1')]),
                                    ('Directories', [('Dir00', 'Internal storage/DCIM')])]))
                    env[b'VOSKARA_DEVICE_FOLDERS'] = devices
                    args += ['Phone', '-force', '-close']
                    log = b'mx-Phone.log'
                os.chmod(settings, 0o700)
                for name in os.listdir(settings):
                    os.chmod(os.path.join(settings, name), 0o600)
                row = '%s as a user runs it' % program
                if resident:
                    made = lambda: [n for n in os.listdir(settings) if n.startswith(b'VxWatchdog ')]
                    out = run_until(args, env, top, lambda p: bool(made()))
                    logs = made()
                    check(len(logs) == 1, '%s: no daily log\n%s' % (row, shown(out)))
                else:
                    code, out = run(args, env, top)
                    check(code == 0, '%s: exit code %d\n%s' % (row, code, shown(out)))
                    if log:
                        check(os.path.exists(os.path.join(settings, log)),
                              '%s: no %s\n%s' % (row, shown(log), shown(out)))
                loose = files_not_private(settings)
                check(not loose, '%s: files others may read: %s\n%s' % (row, loose, shown(out)))
    finally:
        os.umask(old_umask)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('unreadable', 'special', 'private', 'bytes', 'logs'):
        sys.exit(__doc__)
    bin_dir = sys.argv[2]
    if sys.argv[1] == 'unreadable':
        unreadable(bin_dir)
    elif sys.argv[1] == 'special':
        special(bin_dir)
    elif sys.argv[1] == 'private':
        private(bin_dir)
    elif sys.argv[1] == 'logs':
        own_logs(bin_dir)
    else:
        names_are_bytes(bin_dir)
    if failures:
        sys.exit('%d check(s) failed' % len(failures))
    print('all checks passed')


if __name__ == '__main__':
    main()
