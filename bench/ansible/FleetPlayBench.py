"""The cost of tovrel.converter.settings over ansible.builtin.command.

One tovrel-emulator --fleet process is 200 converters on loopback
(127.0.0.1 to 127.0.0.200, one UDP port), the hosts of an inventory. Two
plays do the same work per host, 50 forks, the steady state of a fleet (a
first run gives the converters the profile): read each converter, compare,
write nothing, through the same `tovrelctl apply`:

  module   tovrel.converter.settings (the password through a pipe, the
           profile on standard input)
  command  ansible.builtin.command running tovrelctl apply --profile FILE,
           the password on standard input

Rounds alternate the two (and which goes first), so that a drift of the
machine's load falls on both. The figures are each play's median time
over the hosts, and the module's per-host cost as a multiple of the
command's, of the medians and as the median of each round's ratio (the
aim: at most 1.1x). The emulator's log is checked afterwards: no write
reached any converter during the rounds.

Run by hand, in a private network namespace (it binds UDP port 6869):
  unshare -n bash -c 'ip link set lo up && python3 bench/ansible/FleetPlayBench.py --build build'
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = 'Kx7!pQ2z'
PROFILE = {'gateway': '192.168.0.1', 'subnet-mask': '255.255.255.0', 'ntp-server': '192.168.0.10',
           'sync-period': 7200, 'dcf-timeout': 43200, 'time-zone': 3}

MODULE_PLAY = '''
- name: Settings through the module
  hosts: converters
  gather_facts: false
  tasks:
    - name: Settings
      tovrel.converter.settings:
        lan: "{{ ansible_host }}:{{ converter_port }}"
        password: "{{ converter_password }}"
        settings: %s
        timeout: 2
''' % json.dumps(PROFILE)

COMMAND_PLAY = '''
- name: Settings through tovrelctl run by the command module
  hosts: converters
  gather_facts: false
  tasks:
    - name: Settings
      ansible.builtin.command:
        argv: [tovrelctl, apply, --lan, "{{ ansible_host }}:{{ converter_port }}", --profile, "%s",
               --password-file, "-", --timeout, "2000", --wait, "30", --json, --no-progress]
        stdin: "{{ converter_password }}"
      changed_when: false
      no_log: true
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--converters', type=int, default=200)
    ap.add_argument('--forks', type=int, default=50)
    ap.add_argument('--playbook-program', default='/usr/bin/ansible-playbook')
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    tovrelctl = os.path.join(build, 'src', 'cli', 'tovrelctl')
    emulator = os.path.join(build, 'src', 'emulator', 'tovrel-emulator')
    collections = os.path.join(build, 'ansible', 'collections')
    with open(a.playbook_program) as f:
        python = f.readline()[2:].strip().split()[0]

    work = tempfile.mkdtemp(prefix='tovrel-fleet-play-bench-')
    log_path = os.path.join(work, 'fleet.log')
    log = open(log_path, 'w')
    fleet = subprocess.Popen([emulator, '--fleet', str(a.converters), '--udp', '127.0.0.1:0', '--password-stdin'],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
    try:
        fleet.stdin.write(PASSWORD + '\n')
        fleet.stdin.close()
        line = fleet.stdout.readline().strip()
        m = re.match(r'^fleet (127\.\d+\.\d+\.\d+)-(127\.\d+\.\d+\.\d+):(\d+) (\d+)$', line)
        if not m:
            raise RuntimeError('the fleet did not say where it listens: %r' % line)
        first, port = m.group(1), int(m.group(3))
        base = [int(x) for x in first.split('.')]
        hosts = {}
        for k in range(a.converters):
            n = base[3] + k + (base[2] << 8) + (base[1] << 16)
            hosts['c%03d' % k] = {'ansible_host': '127.%d.%d.%d' % (n >> 16 & 255, n >> 8 & 255, n & 255),
                                  'converter_port': port}
        inventory = os.path.join(work, 'inventory.json')
        with open(inventory, 'w') as f:
            json.dump({'converters': {'hosts': hosts, 'vars': {'ansible_connection': 'local',
                                                               'ansible_python_interpreter': python}}}, f)
        profile = os.path.join(work, 'profile.json')
        with open(profile, 'w') as f:
            json.dump(dict(PROFILE, **{'tovrel-profile': 1}), f)
        plays = {}
        for name, text in (('module', MODULE_PLAY), ('command', COMMAND_PLAY % profile)):
            plays[name] = os.path.join(work, name + '.yml')
            with open(plays[name], 'w') as f:
                f.write(text)
        secrets = os.path.join(work, 'secrets.json')
        fd = os.open(secrets, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            json.dump({'converter_password': PASSWORD}, f)
        with open(os.path.join(work, 'ansible.cfg'), 'w') as f:
            f.write('[defaults]\n')
        os.makedirs(os.path.join(work, 'tmp'))
        env = dict(os.environ, PATH=os.path.dirname(tovrelctl) + os.pathsep + os.environ.get('PATH', ''),
                   ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_HOME=os.path.join(work, 'home'),
                   ANSIBLE_LOCAL_TEMP=os.path.join(work, 'local-tmp'),
                   ANSIBLE_REMOTE_TEMP=os.path.join(work, 'remote-tmp'), TMPDIR=os.path.join(work, 'tmp'),
                   ANSIBLE_CONFIG=os.path.join(work, 'ansible.cfg'), ANSIBLE_FORKS=str(a.forks),
                   ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='False')

        def run(name):
            argv = [a.playbook_program, '-i', inventory, '-e', '@' + secrets, plays[name]]
            start = time.monotonic()
            p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            took = time.monotonic() - start
            recap = re.findall(r'^c\d+\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)', p.stdout, re.M)
            if p.returncode != 0 or len(recap) != a.converters:
                raise RuntimeError('%s: exit %d, %d hosts in the recap\n%s'
                                   % (name, p.returncode, len(recap), p.stdout[-3000:]))
            return took, sum(int(r[1]) for r in recap)

        run('module')  # the converters take the profile
        log.flush()
        written_before = writes(log_path)
        if written_before < a.converters:
            raise RuntimeError('the first run wrote %d times to %d converters, which all differed'
                               % (written_before, a.converters))
        times = {'module': [], 'command': []}
        for i in range(a.rounds):
            for name in (('module', 'command') if i % 2 == 0 else ('command', 'module')):
                took, changed = run(name)
                if changed:
                    raise RuntimeError('%s changed %d hosts: not the steady state' % (name, changed))
                times[name].append(took)
                print('round %d %-8s %6.2f s' % (i + 1, name, took), flush=True)
        log.flush()
        if writes(log_path) != written_before:
            raise RuntimeError('the rounds wrote to the converters: not the steady state')
        print('%d converters, %d forks, %d rounds; per host, median (min..max) ms:'
              % (a.converters, a.forks, a.rounds))
        per_host = {}
        for name, t in times.items():
            per_host[name] = statistics.median(t) / a.converters * 1000
            print('  %-8s %7.1f  (%.1f..%.1f)' % (name, per_host[name], min(t) / a.converters * 1000,
                                                 max(t) / a.converters * 1000))
        ratio = per_host['module'] / per_host['command']
        # Each round's own ratio too: the two plays of a round ran next to
        # each other, under about the same load.
        paired = statistics.median(m / c for m, c in zip(times['module'], times['command']))
        print('module / command: %.3fx of the medians, %.3fx the median of the rounds\' ratios'
              ' (aim: at most 1.1x)' % (ratio, paired))
        return 0 if ratio <= 1.1 else 1
    finally:
        if fleet.poll() is None:
            fleet.send_signal(signal.SIGTERM)
            try:
                fleet.wait(timeout=30)
            except subprocess.TimeoutExpired:
                fleet.kill()
        log.close()
        shutil.rmtree(work, ignore_errors=True)


def writes(log_path):
    """How many requests other than the read-all the fleet received."""
    n = 0
    with open(log_path) as f:
        for line in f:
            m = re.search(r'\brx udp \S+ (?:> \S+ )?\[\d+\] (.*)$', line.strip())
            if m and m.group(1) != 'a0 30 30 41 ff':
                n += 1
    return n


if __name__ == '__main__':
    sys.exit(main())
