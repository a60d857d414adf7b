"""A play of 20 converters against tovrel.converter, end to end.

Twenty tovrel-emulator processes on loopback (each on a port of its own of
127.0.0.1) are the hosts of an inventory (the address in ansible_host, the
port in a variable of its own); ansible-playbook runs the collection as the
build installed it, with five forks, connection: local, tovrelctl from the
build, and the common options given once through the module_defaults group
group/tovrel.converter.converter. The converters hold the password
PASSWORD, except the last, which holds another, so that its writes are
refused.

  1. check mode: every converter would change, none is written (the
     emulators' request logs hold reads only);
  2. the real run, -v --diff: the nineteen are written and report their
     settings before and after, the refused one fails alone, with an
     English message and the converter's text in verdict_text;
  3. the same play again: nothing changes and only reads are sent; info
     returns the settings as data, no facts;
  4. store: false, then store: true finds nothing to change and writes
     nothing (the reads return the working copy), then force: true stores
     it with the stored write-all;
  5. tovrel.converter.password: check mode sends no write at all and says
     why it cannot judge, the real run changes the nineteen, a second run
     changes none (they accept the new password); the refused one fails;
  6. converters that misbehave on the write (silent after it, its reply
     lost, a setting not taken): the task fails and reports what tovrelctl
     reports, null for what is unknown;
  7. a fleet (tovrel-emulator --fleet, 30 converters on one port): each
     written once, then a second run changes none and sends only reads;
  8. values the modules refuse, each failing with a message that names the
     option, nothing sent;
  9. no password ever appears in Ansible's output, in its log, in the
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
FLEET = 30
PASSWORD = 'Kx7!pQ2z'
OTHER_PASSWORD = 'Zz9#mW4q'
NEW_PASSWORD = 'Qe3$vN8r'
READ_REQUEST = 'a0 30 30 41 ff'   # the read-all, the only request a read sends
# The settings of the play, by option name; one given by its hyphenated
# alias, as a profile names it.
WANTED = {
    'gateway': '192.168.0.1',
    'subnet_mask': '255.255.255.0',
    'ntp_server': '192.168.0.10',
    'sync_period': 7200,
    'dcf_timeout': 43200,
    'time_zone': 3,
}
WANTED_AS_GIVEN = dict(('time-zone' if k == 'time_zone' else k, v) for k, v in WANTED.items())

# The options every module takes, once for all of them.
DEFAULTS = '''
  module_defaults:
    group/tovrel.converter.converter:
      lan: "{{ ansible_host }}:{{ converter_port }}"
      password: "{{ converter_password }}"
      timeout: 2
      retries: 2
'''

PLAYBOOK = '''
- name: Converters keep the site's settings
  hosts: converters
  gather_facts: false
%s
  tasks:
    - name: Settings
      tovrel.converter.settings:
        settings: %s
    - name: Read back
      tovrel.converter.info:
''' % (DEFAULTS, json.dumps(WANTED_AS_GIVEN))

STORE_PLAYBOOK = '''
- name: A value for the working copy only, then stored
  hosts: converters
  gather_facts: false
%s
  tasks:
    - name: Settings
      tovrel.converter.settings:
        settings: {sync_period: %d}
        store: "{{ store }}"
        force: "{{ force }}"
''' % (DEFAULTS, 900)

PASSWORD_PLAYBOOK = '''
- name: Converters get the new password
  hosts: converters
  gather_facts: false
%s
  tasks:
    - name: Password
      tovrel.converter.password:
        new_password: "{{ converter_new_password }}"
''' % DEFAULTS

# Converters that misbehave on the write, and what the task must report:
# what tovrelctl reports, a null (unknown) kept null. The play writes
# sync_period and time_zone.
MISBEHAVING = [
    # The write is applied, then the converter answers nothing more: what
    # it holds is unknown, not "nothing changed".
    (['--silent-from', '1'], dict(msg='the converter did not answer (options timeout and retries)', changed=False,
                                  changes=None, settings=None, before=None, after=None)),
    # The reply to the write is lost; the read-back shows both took.
    (['--drop-reply', '1'], dict(msg='the converter did not answer (options timeout and retries)', changed=True,
                                 changes=['sync_period', 'time_zone'], after_time_zone=3)),
    # The converter echoes the write but keeps its time zone.
    (['--drop-field', 'Z'], dict(msg='the converter did not take settings.time_zone', changed=True,
                                 changes=['sync_period'], not_taken=['time_zone'], after_time_zone=0)),
]

ODD_PLAYBOOK = '''
- name: Converters that misbehave
  hosts: odd
  gather_facts: false
%s
  tasks:
    - name: Settings
      tovrel.converter.settings:
        settings: {sync_period: 7200, time_zone: 3}
        timeout: 0.5
        retries: 0
''' % DEFAULTS

# Values the modules refuse before anything is sent: the task's arguments
# and what its message must say (the option, by its name in the play).
REFUSED = [
    ('settings', {'settings': {'time_zone': 13}}, r'^value of settings\.time_zone must be between -12 and 12, got: 13$'),
    ('settings', {'settings': {'second-error': -100}}, r'^value of settings\.second_error must be between -99 and 99'),
    ('settings', {'settings': {'sync_period': 59}}, r'^value of settings\.sync_period must be between 60 and 43200'),
    ('settings', {'settings': {'time_zone': 'east'}}, r"'time_zone'.*found in 'settings'"),
    ('settings', {'settings': {'gateway': '10.0.0'}}, r'^value of settings\.gateway must be a dotted IPv4 address'),
    ('settings', {'settings': {'ntp_server': '10.0.0.256'}}, r'^value of settings\.ntp_server must be a dotted IPv4'),
    ('settings', {'settings': {'time_zone': 3}, 'timeout': 61}, r'^value of timeout must be between 0\.001 and 60 seconds'),
    ('settings', {'settings': {'time_zone': 3}, 'timeout': 0.0001}, r'^value of timeout must be between'),
    ('settings', {'settings': {'time_zone': 3}, 'retries': 11}, r'^value of retries must be between 0 and 10'),
    ('settings', {'settings': {'time_zone': 3}, 'wait': -1}, r'^value of wait must be between 0 and 3600'),
    ('settings', {'settings': {'time_zone': 3}, 'password': 'nine char'}, r'^password must be at most 8 characters'),
    ('settings', {'settings': {'tz': 3}}, r'tz'),
    ('info', {'baud': 100}, r'^value of baud must be between 110 and 921600'),
    ('password', {'new_password': ''}, r'^new_password is empty: the converter and the Tovrel window refuse'),
    ('password', {'new_password': 'with space'}, r'^new_password must be at most 8 characters'),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


class Emulator(object):
    def __init__(self, program, work, index, password, misbehaviour=()):
        self.name = 'c%02d' % index
        self.log_path = os.path.join(work, self.name + '.log')
        self.log = open(self.log_path, 'w')
        self.proc = subprocess.Popen(
            [program, '--udp', '127.0.0.1:0', '--password-stdin'] + list(misbehaviour),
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


class Fleet(Emulator):
    """One tovrel-emulator --fleet process: N converters at 127.0.0.1 and
    upward, all on one UDP port, each with the password given."""

    def __init__(self, program, work, count, password):
        self.name = 'fleet'
        self.log_path = os.path.join(work, 'fleet.log')
        self.log = open(self.log_path, 'w')
        self.proc = subprocess.Popen([program, '--fleet', str(count), '--udp', '127.0.0.1:0', '--password-stdin'],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.proc.stdin.write(password + '\n')
        self.proc.stdin.close()
        line = self.proc.stdout.readline().strip()
        m = re.match(r'^fleet 127\.0\.0\.1-127\.0\.0\.(\d+):(\d+) (\d+)$', line)
        if not m or int(m.group(1)) != count or int(m.group(3)) != count:
            raise RuntimeError('the fleet did not say where it listens: %r' % line)
        self.port = int(m.group(2))
        self.hosts = ['127.0.0.%d' % (k + 1) for k in range(count)]

    def requests(self):
        """The requests logged so far, as (converter, hex string)."""
        self.log.flush()
        out = []
        with open(self.log_path) as f:
            for line in f:
                m = re.search(r'\brx udp \S+ > (\S+) \[\d+\] (.*)$', line.strip())
                if m:
                    out.append((m.group(1), m.group(2)))
        return out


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
        odd = []
        for i, (misbehaviour, _want) in enumerate(MISBEHAVING):
            odd.append(Emulator(a.emulator, work, CONVERTERS + 1 + i, PASSWORD, misbehaviour))
        emulators += odd
        fleet = Fleet(a.emulator, work, FLEET, PASSWORD)
        emulators.append(fleet)
        run_play(a, work, emulators[:CONVERTERS], refused, odd, fleet)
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


def refused_playbook(host):
    """One task for each of REFUSED, against HOST; each fails alone."""
    tasks = []
    for i, (module, args, _pattern) in enumerate(REFUSED):
        tasks.append({'name': 'case %d' % i, 'tovrel.converter.' + module: args, 'ignore_errors': True})
    return json.dumps([{'name': 'Refused values', 'hosts': host, 'gather_facts': False,
                        'module_defaults': {'group/tovrel.converter.converter': {
                            'lan': '{{ ansible_host }}:{{ converter_port }}',
                            'password': '{{ converter_password }}', 'timeout': 2}},
                        'tasks': tasks}], indent=1)


def run_play(a, work, emulators, refused, odd, fleet):
    inventory = {'converters': {'hosts': {}, 'vars': {
        'ansible_connection': 'local',
        'ansible_python_interpreter': sys.executable,
    }}}
    for e in emulators:
        host, port = e.address.rsplit(':', 1)
        inventory['converters']['hosts'][e.name] = {'ansible_host': host, 'converter_port': int(port)}
    inventory['fleet'] = {'hosts': dict(('f%02d' % k, {'ansible_host': h, 'converter_port': fleet.port})
                                        for k, h in enumerate(fleet.hosts)),
                          'vars': inventory['converters']['vars']}
    inventory['odd'] = {'hosts': {}, 'vars': inventory['converters']['vars']}
    for e in odd:
        host, port = e.address.rsplit(':', 1)
        inventory['odd']['hosts'][e.name] = {'ansible_host': host, 'converter_port': int(port)}
    with open(os.path.join(work, 'inventory.json'), 'w') as f:
        json.dump(inventory, f)
    with open(os.path.join(work, 'play.yml'), 'w') as f:
        f.write(PLAYBOOK)
    with open(os.path.join(work, 'password.yml'), 'w') as f:
        f.write(PASSWORD_PLAYBOOK)
    with open(os.path.join(work, 'store.yml'), 'w') as f:
        f.write(STORE_PLAYBOOK)
    with open(os.path.join(work, 'fleet.yml'), 'w') as f:
        f.write(PLAYBOOK.replace('hosts: converters', 'hosts: fleet'))
    with open(os.path.join(work, 'odd.yml'), 'w') as f:
        f.write(ODD_PLAYBOOK)
    with open(os.path.join(work, 'refused.yml'), 'w') as f:
        f.write(refused_playbook(emulators[0].name))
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
        'ANSIBLE_REMOTE_TEMP': os.path.join(work, 'ansible-remote-tmp'),
        'TMPDIR': os.path.join(work, 'tmp'),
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

    os.makedirs(env['TMPDIR'])
    good = [e for e in emulators if e.name != refused]

    def play(name, *options, playbook='play.yml', limit=None):
        """Runs the play with the ordinary output (kept in NAME.out) and
        returns its exit status, that output, and per task and host the
        results with the play's totals (from the callback record_results)."""
        record = os.path.join(work, name + '.json')
        run_env = dict(env, TOVREL_RECORD_RESULTS=record)
        argv = [a.playbook_program, '-i', os.path.join(work, 'inventory.json'), '-e', '@' + secrets,
                os.path.join(work, playbook)] + list(options)
        if limit is not None:
            argv += ['--limit', ','.join(e.name for e in limit)]
        start = time.monotonic()
        p = subprocess.run(argv, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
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
        check(keys == sorted(k for k in WANTED if k not in ('gateway', 'subnet_mask', 'dcf_timeout')),
              'check mode: %s would change %s' % (e.name, keys))
        check((r.get('before') or {}).get('time_zone') == 0 and (r.get('after') or {}).get('time_zone') == 3,
              'check mode: %s before/after: %s -> %s' % (e.name, r.get('before'), r.get('after')))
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
        r = tasks['Settings'].get(e.name, {})
        # before and after beside changes: what was read, what is held now.
        b, f = r.get('before') or {}, r.get('after') or {}
        check(b.get('time_zone') == 0 and f.get('time_zone') == 3 and f == r.get('settings')
              and all(f.get(k) == v for k, v in WANTED.items()),
              'real run: %s before %s after %s' % (e.name, b, f))
        check(sorted(c['key'] for c in r.get('changes') or []) == sorted(k for k in b if b[k] != f.get(k)),
              'real run: %s changes %s do not match before and after' % (e.name, r.get('changes')))
    check(re.search(r'\bfailed=1\b', recap.get(refused, '')) is not None,
          'real run: %s should fail: %s' % (refused, recap.get(refused)))
    r = tasks['Settings'].get(refused, {})
    # English, naming the option; the converter's text apart.
    check(r.get('msg') == 'the converter refused the LAN password (option password)'
          and 'пароль не верен' in (r.get('verdict_text') or ''),
          'real run: %s: msg %r, verdict_text %r' % (refused, r.get('msg'), r.get('verdict_text')))
    check(r.get('changed') is False and not r.get('changes'),
          'real run: %s reports changes it did not make: %s' % (refused, r.get('changes')))
    # --diff: the settings before and after, for each converter written.
    for e in good:
        header = '--- before: %s (before)' % e.address
        check(header in out, 'real run: no diff for %s' % e.name)
    check(re.search(r'^-\s+"time_zone": 0,?$', out, re.M) and re.search(r'^\+\s+"time_zone": 3,?$', out, re.M),
          'real run: the diff does not show time_zone 0 -> 3')

    # 3. The same play again: nothing to change, reads only.
    before = dict((e.name, len(e.requests())) for e in emulators)
    rc, out, tasks, stats = play('again', '-v')
    check(rc == 2, 'second run: exit %d, expected 2 (the refused host)' % rc)
    for e in good:
        check(stats.get(e.name, {}).get('changed') == 0 and stats.get(e.name, {}).get('failures') == 0,
              'second run: %s: %s' % (e.name, stats.get(e.name)))
        check(writes(e.requests()[before[e.name]:]) == [], 'second run wrote to %s' % e.name)
        r = tasks.get('Read back', {}).get(e.name, {})
        read = r.get('settings') or {}
        check(all(read.get(k) == v for k, v in WANTED.items()), 'second run: %s reads back %s' % (e.name, read))
        check('ansible_facts' not in r, 'info sets facts for %s: %s' % (e.name, r.get('ansible_facts')))
    check(stats.get(refused, {}).get('failures') == 1, 'second run: %s: %s' % (refused, stats.get(refused)))

    # 4. store: false writes the working copy (0xB0 write-all); store: true
    # then finds nothing to change, as reads return the working copy, and
    # writes nothing; only force: true stores it (0xBC write-all), and
    # reports no change, as tovrelctl does: the converter reports the same
    # values before and after.
    for name, store, force, changed, opcode in (('volatile', False, False, True, 'b0'),
                                                ('store', True, False, False, None),
                                                ('force', True, True, False, 'bc')):
        before = dict((e.name, len(e.requests())) for e in good)
        rc, out, tasks, stats = play(name, '-e', json.dumps({'store': store, 'force': force}), playbook='store.yml',
                                     limit=good)
        check(rc == 0, '%s: exit %d' % (name, rc))
        for e in good:
            r = tasks.get('Settings', {}).get(e.name, {})
            sent = [w.split()[0] for w in writes(e.requests()[before[e.name]:])]
            check(r.get('changed') is changed and sent == ([opcode] if opcode else []),
                  '%s: %s: changed %s, write opcodes %s (%s)' % (name, e.name, r.get('changed'), sent, r.get('msg')))

    # 5. The password. Check mode sends no write (not even a password
    # change to the same password) and says why it cannot judge; then the
    # change, then nothing left to change.
    before = dict((e.name, len(e.requests())) for e in emulators)
    rc, out, tasks, stats = play('password-check', '-vvv', '--check', playbook='password.yml')
    check(rc == 0, 'password-check: exit %d' % rc)
    for e in emulators:
        r = tasks.get('Password', {}).get(e.name, {})
        check(r.get('status') == 'ok' and r.get('changed') is True and r.get('accepted') is None
              and 'check mode sends no write' in (r.get('msg') or ''),
              'password-check: %s: %s' % (e.name, dict((k, r.get(k)) for k in ('status', 'changed', 'msg'))))
        check(writes(e.requests()[before[e.name]:]) == [],
              'password-check wrote to %s: %s' % (e.name, writes(e.requests()[before[e.name]:])))
    for name, changed in (('password', True), ('password-again', False)):
        rc, out, tasks, stats = play(name, '-v', playbook='password.yml')
        check(rc == 2, '%s: exit %d, expected 2 (the refused host)' % (name, rc))
        for e in good:
            r = tasks.get('Password', {}).get(e.name, {})
            check(r.get('status') == 'ok' and r.get('changed') is changed,
                  '%s: %s: changed %s, expected %s (%s)' % (name, e.name, r.get('changed'), changed, r.get('msg')))
        r = tasks.get('Password', {}).get(refused, {})
        check(r.get('status') == 'failed' and r.get('msg') == 'the converter refused the LAN password (option password)'
              and 'пароль не верен' in (r.get('verdict_text') or ''),
              '%s: %s should fail with the refusal: %s' % (name, refused, r.get('msg')))

    # 6. Converters that misbehave on the write: the task fails and
    # reports what tovrelctl reports.
    rc, out, tasks, stats = play('odd', playbook='odd.yml')
    check(rc == 2, 'odd: exit %d, expected 2' % rc)
    for e, (misbehaviour, want) in zip(odd, MISBEHAVING):
        r = tasks.get('Settings', {}).get(e.name, {})
        what = 'odd: %s: ' % ' '.join(misbehaviour)
        check(r.get('status') == 'failed' and r.get('msg') == want['msg'], what + 'msg %r' % r.get('msg'))
        check(r.get('changed') is want['changed'], what + 'changed %r' % r.get('changed'))
        if want['changes'] is None:
            for key in ('changes', 'settings', 'before', 'after'):
                check(key in r and r[key] is None, what + '%s should be null: %r' % (key, r.get(key, 'missing')))
        else:
            check(sorted(c['key'] for c in r.get('changes') or []) == want['changes'],
                  what + 'changes %r' % r.get('changes'))
            check((r.get('after') or {}).get('time_zone') == want['after_time_zone']
                  and (r.get('before') or {}).get('time_zone') == 0, what + 'before %r after %r' % (r.get('before'), r.get('after')))
            check(r.get('not_taken', []) == want.get('not_taken', []), what + 'not_taken %r' % r.get('not_taken'))

    # 7. A fleet (one emulator process, 30 converters on one port): the
    # play writes each once, and a second run changes none and sends only
    # reads.
    for name, changed in (('fleet', 1), ('fleet-again', 0)):
        before = len(fleet.requests())
        rc, out, tasks, stats = play(name, playbook='fleet.yml', limit=None)
        check(rc == 0, '%s: exit %d' % (name, rc))
        hosts = sorted(h for h in stats if h.startswith('f'))
        check(len(hosts) == FLEET and all(stats[h].get('changed') == changed and stats[h].get('failures') == 0
                                          for h in hosts),
              '%s: %d hosts, %s' % (name, len(hosts), dict((h, stats[h]) for h in hosts if stats[h].get('changed') != changed)))
        written = sorted(set(c for c, r in fleet.requests()[before:] if r != READ_REQUEST))
        check(written == (sorted(fleet.hosts) if changed else []), '%s wrote to %s' % (name, written))
        read = [tasks.get('Read back', {}).get(h, {}).get('settings') or {} for h in hosts]
        check(all(all(r.get(k) == v for k, v in WANTED.items()) for r in read), '%s reads back %s' % (name, read[:2]))

    # 8. Values refused before anything is sent, each naming its option.
    before = len(emulators[0].requests())
    rc, out, tasks, stats = play('refused', playbook='refused.yml', limit=emulators[:1])
    check(rc == 0, 'refused: exit %d' % rc)
    for i, (module, args, pattern) in enumerate(REFUSED):
        r = tasks.get('case %d' % i, {}).get(emulators[0].name, {})
        check(r.get('status') == 'failed' and re.search(pattern, r.get('msg') or ''),
              'refused: %s %s: %s %r, expected %r' % (module, args, r.get('status'), r.get('msg'), pattern))
    check(emulators[0].requests()[before:] == [], 'refused: sent %s' % emulators[0].requests()[before:])
    os.remove(secrets)


if __name__ == '__main__':
    sys.exit(main())
