"""The play of 20 converters with 5 forks against tovrelctl run directly.

Twenty tovrel-emulator processes on loopback hold the settings of the
play already (a first run puts them there), so that every way below does
the same work, the steady state of a fleet: read each converter, compare,
write nothing. Rounds alternate the ways:

  play      ansible-playbook, tovrel.converter.settings, 5 forks
  direct    20 tovrelctl apply runs, one converter each, one after another
  direct5   the same 20 runs, 5 at a time (they queue for port 6869)
  one       one tovrelctl apply over all 20 (an inventory)

Run by hand, in a private network namespace (it binds UDP port 6869):
  /work/isolated python3 bench/ansible/PlayBench.py --build build [--rounds 5]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'ansible'))
import PlayTest  # noqa: E402  (the test's emulators and play)

CONVERTERS = 20
FORKS = 5


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--playbook-program', default='/usr/bin/ansible-playbook')
    ap.add_argument('--tovrelctl', help='tovrelctl to time (default: the build\'s)')
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    tovrelctl = os.path.abspath(a.tovrelctl or os.path.join(build, 'src', 'cli', 'tovrelctl'))
    emulator = os.path.join(build, 'src', 'emulator', 'tovrel-emulator')
    collections = os.path.join(build, 'ansible', 'collections')
    with open(a.playbook_program) as f:
        python = f.readline()[2:].strip().split()[0]

    work = tempfile.mkdtemp(prefix='tovrel-play-bench-')
    emulators = [PlayTest.Emulator(emulator, work, i, PlayTest.PASSWORD) for i in range(1, CONVERTERS + 1)]
    try:
        profile = os.path.join(work, 'profile.json')
        with open(profile, 'w') as f:
            json.dump(dict([(k.replace('_', '-'), v) for k, v in PlayTest.WANTED.items()], **{'tovrel-profile': 1}), f)
        password = os.path.join(work, 'password')
        fd = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write(PlayTest.PASSWORD + '\n')
        inventory_txt = os.path.join(work, 'inventory.txt')
        with open(inventory_txt, 'w') as f:
            for e in emulators:
                f.write(e.address + '\n')
        hosts = dict((e.name, {'ansible_host': e.address.rsplit(':', 1)[0], 'converter_port': int(e.address.rsplit(':', 1)[1])})
                     for e in emulators)
        inventory = {'converters': {'hosts': hosts,
                                    'vars': {'ansible_connection': 'local', 'ansible_python_interpreter': python}}}
        with open(os.path.join(work, 'inventory.json'), 'w') as f:
            json.dump(inventory, f)
        play_yml = os.path.join(work, 'play.yml')
        with open(play_yml, 'w') as f:
            f.write(PlayTest.PLAYBOOK.split('    - name: Read back')[0])
        secrets = os.path.join(work, 'secrets.json')
        fd = os.open(secrets, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            json.dump({'converter_password': PlayTest.PASSWORD}, f)
        with open(os.path.join(work, 'ansible.cfg'), 'w') as f:
            f.write('[defaults]\n')
        env = dict(os.environ, PATH=os.path.dirname(tovrelctl) + os.pathsep + os.environ.get('PATH', ''),
                   ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_HOME=os.path.join(work, 'home'),
                   ANSIBLE_LOCAL_TEMP=os.path.join(work, 'tmp'), ANSIBLE_REMOTE_TEMP=os.path.join(work, 'remote-tmp'),
                   TMPDIR=work, ANSIBLE_CONFIG=os.path.join(work, 'ansible.cfg'),
                   ANSIBLE_FORKS=str(FORKS), ANSIBLE_NOCOLOR='1')

        def run(argv):
            p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if p.returncode != 0:
                raise RuntimeError('%s: exit %d\n%s' % (argv[:2], p.returncode, p.stdout[-2000:]))
            return p.stdout

        def apply_one(e):
            run([tovrelctl, 'apply', '--lan', e.address, '--profile', profile, '--password-file', password,
                 '--json', '--timeout', '2000', '--wait', '30'])

        ways = {
            'play': lambda: run([a.playbook_program, '-i', os.path.join(work, 'inventory.json'),
                                 '-e', '@' + secrets, play_yml]),
            'direct': lambda: [apply_one(e) for e in emulators],
            'direct5': lambda: list(ThreadPoolExecutor(FORKS).map(apply_one, emulators)),
            'one': lambda: run([tovrelctl, 'apply', '--inventory', inventory_txt, '--profile', profile,
                                '--password-file', password, '--json', '--timeout', '2000']),
        }
        ways['play']()  # the converters take the play's settings
        times = dict((w, []) for w in ways)
        for _ in range(a.rounds):
            for w, f in ways.items():
                start = time.monotonic()
                f()
                times[w].append(time.monotonic() - start)
        for e in emulators:
            writes = PlayTest.writes(e.requests())
            if len(writes) != 1:
                raise RuntimeError('%s was written %d times, not once: not the steady state' % (e.name, len(writes)))
        print('%d converters, %d rounds, median (min..max) seconds:' % (CONVERTERS, a.rounds))
        base = statistics.median(times['one'])
        for w, t in times.items():
            m = statistics.median(t)
            print('  %-8s %7.3f  (%.3f..%.3f)  %5.1fx one run' % (w, m, min(t), max(t), m / base))
    finally:
        for e in emulators:
            e.stop()
        for name in ('password', 'secrets.json'):
            try:
                os.remove(os.path.join(work, name))
            except OSError:
                pass


if __name__ == '__main__':
    sys.exit(main())
