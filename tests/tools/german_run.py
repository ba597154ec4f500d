#!/usr/bin/env python3
"""A backup run with errors under LANGUAGE=de writes no English text of the
catalogue: every line of its logs and of its console is German.

Usage: german_run.py VOSKAREX SOURCE_DIR
"""
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile


def load_checker(root):
    path = os.path.join(root, 'scripts', 'check-translations')
    loader = importlib.machinery.SourceFileLoader('check_translations', path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def english_pieces(checker, root):
    """Runs of two words or more of every English text that German changes,
    the placeholders and line breaks cut out."""
    pieces = set()
    for domain in ('default', 'dialogs'):
        entries = checker.read_po(os.path.join(root, 'locale', 'de', domain + '.po'))
        for msgid, (msgstr, _) in entries.items():
            if msgstr == msgid:
                continue
            for piece in re.split(r'%(?:\d+:)?-?(?:\d+|\*)?(?:\.(?:\d+|\*)?)?[a-zA-Z]|[\r\n"]', msgid):
                piece = piece.strip(' :.!,()-=>[]&')
                if len(piece) >= 10 and ' ' in piece and piece not in msgstr:
                    pieces.add(piece)
    return pieces


def run_task(program, work):
    src = os.path.join(work, 'quelle')
    os.makedirs(os.path.join(src, 'unter'))
    for name, text in (('a.txt', 'eins'), ('unter/b.txt', 'zwei'), ('größe ä.txt', 'drei')):
        with open(os.path.join(src, name), 'w', encoding='utf-8') as f:
            f.write(text)
    os.symlink('/nirgends', os.path.join(src, 'verweis'))
    os.mkfifo(os.path.join(src, 'rohr'))
    settings = os.path.join(work, 'einstellungen')
    os.makedirs(settings)
    runtime = os.path.join(work, 'runtime')
    os.makedirs(runtime, mode=0o700)
    outputs = []
    # Files one by one with verification and synchronisation, then one zip
    # archive; the second source folder is missing, so both runs end in error.
    for n, (mode, dest) in enumerate(((0, 'ziel'), (4, 'archiv'), (0, '/media/voskara-nicht-da/ziel'))):
        task = os.path.join(settings, f'auftrag{n}.buj')
        with open(task, 'w', encoding='utf-8') as f:
            f.write(f'[Global]\nDestination={os.path.join(work, dest)}\nDestMode={mode}\nZipName=archiv\n'
                    f'Verify=1\nLogFile=135\nLogName=auftrag{n}.log\nSyncMode=3\nDirCount=2\n\n'
                    f'[Dir000]\nEnabled=1\nBackupMode=1\nSource={src}\n\n'
                    f'[Dir001]\nEnabled=1\nBackupMode=1\nSource={os.path.join(work, "fehlt")}\n')
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'LANG', 'LC_ALL')}
        env.update(LANGUAGE='de', HOME=work, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, 'config'),
                   XDG_DATA_HOME=os.path.join(work, 'data'))
        done = subprocess.run([program, '-ini:' + os.path.join(settings, 'Voskarex.ini'), '-force', task],
                              env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if done.returncode not in (2, 3, 4):
            sys.exit(f'the run of {task} ended with {done.returncode}, not with an error:\n'
                     + done.stdout.decode('utf-8', 'replace'))
        outputs.append(('console', done.stdout.decode('utf-8', 'replace')))
    for folder, _, files in os.walk(work):
        for name in files:
            if name.endswith('.log'):
                with open(os.path.join(folder, name), encoding='utf-8-sig', errors='replace') as f:
                    outputs.append((os.path.join(folder, name), f.read()))
    return outputs


def main():
    program, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pieces = english_pieces(load_checker(root), root)
    with tempfile.TemporaryDirectory() as work:
        outputs = run_task(program, work)
        found = []
        for where, text in outputs:
            for line in text.splitlines():
                hits = sorted(p for p in pieces if p in line)
                if hits:
                    found.append(f'  {os.path.basename(where)}: {line.strip()}  <- "{hits[0]}"')
        logs = sum(1 for where, _ in outputs if where != 'console')
    if logs < 2:
        print(f'the runs wrote {logs} log file(s), expected the task logs and the error log')
        return 1
    if found:
        print('English text in a German run (translated too late, or not through Tr):')
        print('\n'.join(found))
        return 1
    print(f'German run: {len(outputs)} outputs, no English text of the catalogue')
    return 0


if __name__ == '__main__':
    sys.exit(main())
