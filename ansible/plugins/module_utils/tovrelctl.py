# What the modules of tovrel.converter share: the options that name a
# converter, and one run of `tovrelctl COMMAND --json` against it, with its
# exit status and its JSON line. tovrelctl does the work (reads first,
# writes only what differs, judges each reply); the modules only map its
# answer onto Ansible's.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# tovrelctl's exit statuses.
EXIT_OK = 0
EXIT_DIFFERS = 1
EXIT_USAGE = 2
EXIT_FAILED = 3
EXIT_PORT_BUSY = 4

TARGET_ARGUMENT_SPEC = dict(
    lan=dict(type='str'),
    serial=dict(type='str'),
    baud=dict(type='int', default=115200),
    timeout=dict(type='int', default=500),
    retries=dict(type='int', default=0),
    wait=dict(type='int', default=30),
    tovrelctl=dict(type='path'),
)

TARGET_MODULE_OPTIONS = dict(
    mutually_exclusive=[('lan', 'serial')],
    required_one_of=[('lan', 'serial')],
)

PASSWORD_ARGUMENT_SPEC = dict(
    password=dict(type='str', default='', no_log=True),
)


def argument_spec(*more):
    """The target's options, then each of `more`'s, as one option table."""
    options = dict(TARGET_ARGUMENT_SPEC)
    for m in more:
        options.update(m)
    return options


class Tovrelctl(object):
    """Runs tovrelctl for the converter the module's parameters name."""

    def __init__(self, module):
        self.module = module
        p = module.params
        self.program = p['tovrelctl'] or module.get_bin_path('tovrelctl', required=True)
        if p['lan'] is not None:
            self.target = ['--lan', p['lan']]
        else:
            self.target = ['--serial', p['serial'], '--baud', str(p['baud'])]
        # --wait always: whether standard input is a terminal (it is under
        # become with a pty) must not decide whether the forks queue.
        self.common = ['--timeout', str(p['timeout']), '--retries', str(p['retries']), '--wait', str(p['wait'])]

    def run(self, command, args=(), secrets=(), data=None):
        """Runs `tovrelctl COMMAND --json` with ARGS. SECRETS are pairs
        (option, text): each text goes down a pipe of its own, named to
        tovrelctl as /dev/fd/N, so that it is never on a command line, in an
        environment or in a file. DATA goes to standard input.
        Returns (exit status, the converter's JSON object or None,
        standard output, standard error)."""
        argv = [self.program, command] + self.target + list(args) + self.common + ['--json', '--no-progress']
        fds = []
        try:
            for option, text in secrets:
                r, w = os.pipe()
                fds.append(r)
                try:
                    # A password is at most a few bytes: it fits the pipe's
                    # buffer, so writing it all before tovrelctl starts
                    # cannot block.
                    os.write(w, (text + '\n').encode('utf-8'))
                finally:
                    os.close(w)
                argv += [option, '/dev/fd/%d' % r]
            rc, out, err = self.module.run_command(argv, data=data, binary_data=True,
                                                   pass_fds=fds, expand_user_and_vars=False)
        finally:
            for fd in fds:
                os.close(fd)
        return rc, first_object(out), out, err

    def fail(self, rc, result, out, err, **extra):
        """Fails the task with tovrelctl's verdict or error text."""
        msg = None
        if result:
            msg = result.get('error') or result.get('problem') or result.get('verdict_text')
            messages = result.get('messages') or []
            if msg and messages:
                msg = '%s (%s)' % (msg, '; '.join(messages))
        if not msg:
            msg = (err or out or '').strip() or 'tovrelctl exited with status %d' % rc
        details = dict(rc=rc)
        if result:
            details.update(public(result))
            # A failed task reports what the converter confirmed all the
            # same: a setting may have taken before the failure. changes
            # is None when what it holds is unknown.
            if 'changed' in result:
                details.update(changed=bool(result.get('changed')), changes=result.get('changes'))
        details.update(extra)
        self.module.fail_json(msg=msg, **details)


def first_object(out):
    """tovrelctl's answer on its standard output: a run that failed as a
    whole (usage, port 6869 not to be had) is an object with "error",
    which comes first; else the converter's object (with "target")."""
    converter = None
    for line in (out or '').splitlines():
        line = line.strip()
        if not line.startswith('{'):
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if not isinstance(value, dict):
            continue
        if value.get('error'):
            return value
        if converter is None and 'target' in value:
            converter = value
    return converter


def steps(result):
    """The verdicts of the exchanges, as tovrelctl reports them."""
    out = []
    for s in (result or {}).get('steps') or []:
        out.append(dict((k, s.get(k)) for k in ('step', 'ok', 'verdict', 'verdict_text', 'messages', 'attempts')))
    return out


def public(result):
    """What a module returns of tovrelctl's answer."""
    out = dict(
        target=result.get('target'),
        verdict=result.get('verdict'),
        verdict_text=result.get('verdict_text'),
        messages=result.get('messages') or [],
        steps=steps(result),
    )
    if 'settings' in result:
        out['settings'] = result.get('settings')
    return out
