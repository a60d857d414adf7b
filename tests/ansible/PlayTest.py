"""A play of 20 converters against tovrel.converter, end to end.

Twenty tovrel-emulator processes on loopback (each on a port of its own of
127.0.0.1) are the hosts of an inventory; ansible-playbook runs the
collection as the build installed it, with five forks, connection: local,
and tovrelctl from the build. The converters hold the password PASSWORD,
except the last, which holds another, so that its writes are refused.

  1. check mode: every converter would change, none is written (the
     emulators' request logs hold reads only);
  2. the real run, -v --diff: the nineteen are written and report their
     settings before and after, the refused one fails alone;
  3. the same play again: nothing changes and only reads are sent;
  4. tovrel.converter.password: check mode would change the nineteen and
     changes nothing, the real run changes them, a second run changes
     none (they accept the new password); the refused one fails each time;
  5. no password ever appears in Ansible's output, in its log, in the
     emulators' logs or in any file the runs left.

  python3 PlayTest.py --tovrelctl PATH --emulator PATH --collections DIR
                      --playbook-program PATH --work DIR
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

CONVERTERS = 20
FORKS = 5
PASSWORD = 'Kx7!pQ2z'
OTHER_PASSWORD = 'Zz9#mW4q'
NEW_PASSWORD = 'Qe3$vN8r'
READ_REQUEST = 'a0 30 30 41 ff'   # the read-all, the only request a read sends
WANTED = {
    'gateway': '192.168.0.1',
    'subnet-mask': '255.255.255.0',
    'ntp-server': '192.168.0.10',
    'sync-period': 7200,
    'dcf-timeout': 43200,
    'time-zone': 3,
}

PLAYBOOK = '''
- name: Converters keep the site's settings
  hosts: converters
  gather_facts: false
  tasks:
    - name: Settings
      tovrel.converter.settings:
        lan: "{{ ansible_host }}"
        password: "{{ converter_password }}"
        settings: %s
        timeout: 2000
        retries: 2
    - name: Read back
      tovrel.converter.info:
        lan: "{{ ansible_host }}"
        timeout: 2000
        retries: 2
''' % json.dumps(WANTED)

PASSWORD_PLAYBOOK = '''
- name: Converters get the new password
  hosts: converters
  gather_facts: false
  tasks:
    - name: Password
      tovrel.converter.password:
        lan: "{{ ansible_host }}"
        password: "{{ converter_password }}"
        new_password: "{{ converter_new_password }}"
        timeout: 2000
'''

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


class Emulator(object):
    def __init__(self, program, work, index, password):
        self.name = 'c%02d' % index
        self.log_path = os.path.join(work, self.name + '.log')
        self.log = open(self.log_path, 'w')
        self.proc = subprocess.Popen(
            [program, '--udp', '127.0.0.1:0', '--password-stdin'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.proc.stdin.write(password + '\n')
        self.proc.stdin.close()
        line = self.proc.stdout.readline().strip()
        m = re.match(r'^udp (127\.0\.0\.1:\d+)$', line)
        if not m:
            raise RuntimeError('%s did not say where it listens: %r' % (self.name, line))
        self.address = m.group(1)

    def requests(self):
        """The requests logged so far, as hex strings."""
        self.log.flush()
        out = []
        with open(self.log_path) as f:
            for line in f:
                m = re.match(r'^\S+ rx udp \S+ \[\d+\] (.*)$', line.strip())
                if m:
                    out.append(m.group(1))
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        check(self.proc.returncode == 0, '%s exited with %s' % (self.name, self.proc.returncode))
        self.log.close()


def writes(requests):
    return [r for r in requests if r != READ_REQUEST]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tovrelctl', required=True)
    ap.add_argument('--emulator', required=True)
    ap.add_argument('--collections', required=True)
    ap.add_argument('--playbook-program', required=True)
    ap.add_argument('--work', required=True)
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    emulators = []
    try:
        for i in range(1, CONVERTERS + 1):
            emulators.append(Emulator(a.emulator, work, i, OTHER_PASSWORD if i == CONVERTERS else PASSWORD))
        refused = emulators[-1].name
        run_play(a, work, emulators, refused)
    finally:
        for e in emulators:
            e.stop()
    # Every file the runs left: the emulators' logs, Ansible's log and
    # temporary files, the outputs kept.
    for root, _dirs, files in os.walk(work):
        for name in files:
            path = os.path.join(root, name)
            with open(path, 'rb') as f:
                data = f.read()
            for secret in (PASSWORD, OTHER_PASSWORD, NEW_PASSWORD):
                check(secret.encode() not in data, 'a password is in %s' % path)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('ok: %d converters, %d forks' % (CONVERTERS, FORKS))
    return 0


def run_play(a, work, emulators, refused):
    inventory = {'converters': {'hosts': {}, 'vars': {
        'ansible_connection': 'local',
        'ansible_python_interpreter': sys.executable,
    }}}
    for e in emulators:
        inventory['converters']['hosts'][e.name] = {'ansible_host': e.address}
    with open(os.path.join(work, 'inventory.json'), 'w') as f:
        json.dump(inventory, f)
    with open(os.path.join(work, 'play.yml'), 'w') as f:
        f.write(PLAYBOOK)
    with open(os.path.join(work, 'password.yml'), 'w') as f:
        f.write(PASSWORD_PLAYBOOK)
    # No user's or directory's ansible.cfg applies.
    with open(os.path.join(work, 'ansible.cfg'), 'w') as f:
        f.write('[defaults]\n')
    # The password comes in a vars file, as from a vault: never on the
    # command line. It is removed before the files are searched.
    secrets = os.path.join(work, 'secrets.json')
    fd = os.open(secrets, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, 'w') as f:
        json.dump({'converter_password': PASSWORD, 'converter_new_password': NEW_PASSWORD}, f)

    env = dict(os.environ)
    env.update({
        'PATH': os.path.dirname(os.path.abspath(a.tovrelctl)) + os.pathsep + env.get('PATH', ''),
        'ANSIBLE_COLLECTIONS_PATH': os.path.abspath(a.collections),
        'ANSIBLE_HOME': os.path.join(work, 'ansible-home'),
        'ANSIBLE_LOCAL_TEMP': os.path.join(work, 'ansible-tmp'),
        'ANSIBLE_LOG_PATH': os.path.join(work, 'ansible.log'),
        'ANSIBLE_FORKS': str(FORKS),
        'ANSIBLE_HOST_KEY_CHECKING': 'False',
        'ANSIBLE_NOCOLOR': '1',
        'ANSIBLE_CALLBACK_PLUGINS': os.path.join(os.path.dirname(os.path.abspath(__file__)), 'callback'),
        'ANSIBLE_CALLBACKS_ENABLED': 'record_results',
        'ANSIBLE_RETRY_FILES_ENABLED': 'False',
        'ANSIBLE_CONFIG': os.path.join(work, 'ansible.cfg'),
        'LC_ALL': 'C.UTF-8',
    })

    good = [e for e in emulators if e.name != refused]

    def play(name, *options, playbook='play.yml'):
        """Runs the play with the ordinary output (kept in NAME.out) and
        returns its exit status, that output, and per task and host the
        results with the play's totals (from the callback record_results)."""
        record = os.path.join(work, name + '.json')
        e = dict(env, TOVREL_RECORD_RESULTS=record)
        argv = [a.playbook_program, '-i', os.path.join(work, 'inventory.json'), '-e', '@' + secrets,
                os.path.join(work, playbook)] + list(options)
        start = time.monotonic()
        p = subprocess.run(argv, env=e, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=600)
        took = time.monotonic() - start
        with open(os.path.join(work, name + '.out'), 'w') as f:
            f.write(p.stdout)
        print('%s: exit %d in %.1f s' % (name, p.returncode, took), flush=True)
        try:
            with open(record) as f:
                doc = json.load(f)
        except (OSError, ValueError):
            print(p.stdout)
            raise
        return p.returncode, p.stdout, doc['tasks'], doc['stats']

    # 1. Check mode: every converter differs from the play, nothing written.
    rc, out, tasks, stats = play('check', '-v', '--check', '--diff')
    check(rc == 0, 'check mode: exit %d' % rc)
    for e in good:
        r = tasks['Settings'].get(e.name, {})
        check(r.get('changed') is True and not r.get('failed'),
              'check mode: %s should be changed, not failed: %s' % (e.name, r.get('msg')))
        keys = sorted(c['key'] for c in r.get('changes') or [])
        check(keys == sorted(k for k in WANTED if k not in ('gateway', 'subnet-mask', 'dcf-timeout')),
              'check mode: %s would change %s' % (e.name, keys))
    for e in emulators:
        check(writes(e.requests()) == [], 'check mode wrote to %s' % e.name)

    # 2. The real run, with -v and --diff as an operator runs it.
    before = dict((e.name, len(e.requests())) for e in emulators)
    rc, out, tasks, stats = play('apply', '-v', '--diff')
    check(rc == 2, 'real run: exit %d, expected 2 (one host failed)' % rc)
    recap = dict(re.findall(r'^(c\d\d)\s+:\s+(.*)$', out, re.M))
    for e in good:
        line = recap.get(e.name, '')
        check(re.search(r'\bchanged=1\b', line) and re.search(r'\bfailed=0\b', line),
              'real run: %s: %s' % (e.name, line))
        check(len(writes(e.requests()[before[e.name]:])) > 0, 'real run wrote nothing to %s' % e.name)
    check(re.search(r'\bfailed=1\b', recap.get(refused, '')) is not None,
          'real run: %s should fail: %s' % (refused, recap.get(refused)))
    check('пароль не верен' in out, 'real run: the refusal is not reported')
    # --diff: the settings before and after, for each converter written.
    for e in good:
        header = '--- before: %s (before)' % e.address
        check(header in out, 'real run: no diff for %s' % e.name)
    check(re.search(r'^-\s+"time-zone": 0,?$', out, re.M) and re.search(r'^\+\s+"time-zone": 3,?$', out, re.M),
          'real run: the diff does not show time-zone 0 -> 3')

    # 3. The same play again: nothing to change, reads only.
    before = dict((e.name, len(e.requests())) for e in emulators)
    rc, out, tasks, stats = play('again', '-v')
    check(rc == 2, 'second run: exit %d, expected 2 (the refused host)' % rc)
    for e in good:
        check(stats.get(e.name, {}).get('changed') == 0 and stats.get(e.name, {}).get('failures') == 0,
              'second run: %s: %s' % (e.name, stats.get(e.name)))
        check(writes(e.requests()[before[e.name]:]) == [], 'second run wrote to %s' % e.name)
        facts = tasks.get('Read back', {}).get(e.name, {}).get('settings') or {}
        check(all(str(facts.get(k)) == str(v) for k, v in WANTED.items()),
              'second run: %s reads back %s' % (e.name, facts))
    check(stats.get(refused, {}).get('failures') == 1, 'second run: %s: %s' % (refused, stats.get(refused)))

    # 4. The password: would change, changes, then is as wanted.
    for name, options, changed in (('password-check', ['-vvv', '--check'], True), ('password', ['-v'], True),
                                   ('password-again', ['-v'], False)):
        rc, out, tasks, stats = play(name, *options, playbook='password.yml')
        check(rc == 2, '%s: exit %d, expected 2 (the refused host)' % (name, rc))
        for e in good:
            r = tasks.get('Password', {}).get(e.name, {})
            check(r.get('status') == 'ok' and r.get('changed') is changed,
                  '%s: %s: changed %s, expected %s (%s)' % (name, e.name, r.get('changed'), changed, r.get('msg')))
        r = tasks.get('Password', {}).get(refused, {})
        check(r.get('status') == 'failed' and 'пароль не верен' in (r.get('msg') or ''),
              '%s: %s should fail with the refusal: %s' % (name, refused, r.get('msg')))
    os.remove(secrets)


if __name__ == '__main__':
    sys.exit(main())
