# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT
#
# What the modules of tovrel.converter share: the options that name a
# converter and bound its exchanges, the checks of their values, one run of
# `tovrelctl COMMAND --json` against it, and the mapping of tovrelctl's
# answer onto a module's result. tovrelctl does the work (reads first,
# writes only what differs, judges each reply); the modules only map.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re

# tovrelctl's exit statuses.
EXIT_OK = 0
EXIT_DIFFERS = 1
EXIT_USAGE = 2
EXIT_FAILED = 3
EXIT_PORT_BUSY = 4

# The eight settings: the module's option name, tovrelctl's key.
SETTING_KEYS = (
    ('gateway', 'gateway'),
    ('subnet_mask', 'subnet-mask'),
    ('converter_address', 'converter-address'),
    ('ntp_server', 'ntp-server'),
    ('second_error', 'second-error'),
    ('sync_period', 'sync-period'),
    ('dcf_timeout', 'dcf-timeout'),
    ('time_zone', 'time-zone'),
)
OPTION_OF_KEY = dict((key, option) for option, key in SETTING_KEYS)
KEY_OF_OPTION = dict(SETTING_KEYS)
ADDRESS_SETTINGS = ('gateway', 'subnet_mask', 'converter_address', 'ntp_server')

# The suboptions of the settings module's `settings`: snake_case names,
# tovrelctl's hyphenated keys as aliases.
SETTINGS_OPTIONS = dict(
    (option, dict(type='str' if option in ADDRESS_SETTINGS else 'int',
                  **(dict(aliases=[key]) if key != option else {})))
    for option, key in SETTING_KEYS)

# Whole-number options and their ranges (inclusive): Ansible checks an
# option's type but knows no ranges, so the ranges are checked right after
# its own checks, with the same kind of message, naming the option.
RANGES = {
    'baud': (110, 921600),
    'retries': (0, 10),
    'wait': (0, 3600),
    'settings.second_error': (-99, 99),
    'settings.sync_period': (60, 43200),
    'settings.dcf_timeout': (60, 43200),
    'settings.time_zone': (-12, 12),
}
# Deadline of an exchange in seconds, and tovrelctl's bounds in ms.
TIMEOUT_MS = (1, 60000)

TARGET_ARGUMENT_SPEC = dict(
    lan=dict(type='str'),
    serial=dict(type='str'),
    baud=dict(type='int', default=115200),
    timeout=dict(type='float', default=0.5),
    retries=dict(type='int', default=0),
    wait=dict(type='int', default=30),
    tovrelctl=dict(type='path'),
    # Every module takes the password, so that a module_defaults group can
    # give it once for all of them; reads do not use it.
    password=dict(type='str', default='', no_log=True),
)

TARGET_MODULE_OPTIONS = dict(
    mutually_exclusive=[('lan', 'serial')],
    required_one_of=[('lan', 'serial')],
    supports_check_mode=True,
)

# What tovrelctl's verdict codes mean, in the modules' words.
VERDICT_MESSAGES = {
    'password-refused': 'the converter refused the LAN password (option password)',
    'no-reply': 'the converter did not answer (options timeout and retries)',
    'no-data': 'the converter answered with no data',
    'receive-error': 'the converter\'s reply could not be received',
    'transfer-error': 'the converter\'s reply was not the one expected',
    'transfer-failed': 'the exchange with the converter failed',
    'local-port-busy': 'local UDP port 6869 stayed taken by another program (option wait)',
    'host-unresolved': 'the address of option lan cannot be resolved',
    'port-open-failed': 'the device of option serial cannot be opened',
    'send-failed': 'the request could not be sent to the converter',
    'password-not-changed': 'the converter did not change the password',
}


def argument_spec(*more):
    """The target's options, then each of `more`'s, as one option table."""
    options = dict(TARGET_ARGUMENT_SPEC)
    for m in more:
        options.update(m)
    return options


def out_of_range(params):
    """The first whole-number option outside its range, as a message, or
    None. PARAMS are the module's, after Ansible's own checks."""
    for name in sorted(RANGES):
        value = params
        for part in name.split('.'):
            value = value.get(part) if isinstance(value, dict) else None
        low, high = RANGES[name]
        if value is not None and not low <= value <= high:
            return 'value of %s must be between %d and %d, got: %d' % (name, low, high, value)
    timeout = params.get('timeout')
    if timeout is not None and not TIMEOUT_MS[0] <= timeout_ms(timeout) <= TIMEOUT_MS[1]:
        return 'value of timeout must be between %g and %g seconds, got: %g' % (
            TIMEOUT_MS[0] / 1000.0, TIMEOUT_MS[1] / 1000.0, timeout)
    return None


def timeout_ms(seconds):
    return int(round(seconds * 1000))


ADDRESS = re.compile(r"\A\s*[0-9]{1,3}(\.[0-9]{1,3}){3}\s*\Z")


def bad_address(settings):
    """The first address setting that is not a dotted IPv4 address, as a
    message, or None."""
    for option in ADDRESS_SETTINGS:
        value = (settings or {}).get(option)
        if value is None:
            continue
        if not ADDRESS.match(value) or any(int(g) > 255 for g in value.strip().split('.')):
            return ('value of settings.%s must be a dotted IPv4 address, four decimal groups 0 to 255, got: %s'
                    % (option, value))
    return None


PASSWORD_CHARACTERS = re.compile(r"\A[\x21-\x7e]{0,8}\Z")


def bad_password(option, value, empty_allowed=True):
    """Why the password of OPTION is refused, or None. The value never
    shows in the message."""
    if not empty_allowed and value == '':
        return ('%s is empty: the converter and the Tovrel window refuse an empty new password' % option)
    if not PASSWORD_CHARACTERS.match(value):
        return '%s must be at most 8 characters, each 0x21 to 0x7E (no blank)' % option
    return None


def check_options(module):
    """Fails the task on a value Ansible's own option checks cannot judge
    (a range, an address, a password's form)."""
    p = module.params
    problem = out_of_range(p) or bad_address(p.get('settings'))
    if not problem and p.get('lan') is not None and not p['lan'].strip():
        problem = 'lan is empty'
    if not problem and p.get('serial') is not None and not p['serial'].strip():
        problem = 'serial is empty'
    if not problem:
        problem = bad_password('password', p.get('password') or '')
    if problem:
        module.fail_json(msg=problem)


def tovrelctl_argv(program, params, command, args=()):
    """The command line of `tovrelctl COMMAND` for the converter PARAMS
    name, before the password pipes."""
    if params['lan'] is not None:
        target = ['--lan', params['lan'].strip()]
    else:
        target = ['--serial', params['serial'], '--baud', str(params['baud'])]
    # --wait always: whether standard input is a terminal (it is under
    # become with a pty) must not decide whether the forks queue.
    common = ['--timeout', str(timeout_ms(params['timeout'])), '--retries', str(params['retries']),
              '--wait', str(params['wait'])]
    return [program, command] + target + list(args) + common + ['--json', '--no-progress']


class Tovrelctl(object):
    """Runs tovrelctl for the converter the module's parameters name."""

    def __init__(self, module):
        self.module = module
        p = module.params
        self.program = p['tovrelctl'] or module.get_bin_path('tovrelctl', required=True)

    def run(self, command, args=(), secrets=(), data=None):
        """Runs `tovrelctl COMMAND --json` with ARGS. SECRETS are pairs
        (option, text): each text goes down a pipe of its own, named to
        tovrelctl as /dev/fd/N, so that it is never on a command line, in an
        environment or in a file. DATA goes to standard input.
        Returns (exit status, the converter's JSON object or None,
        standard output, standard error)."""
        argv = tovrelctl_argv(self.program, self.module.params, command, args)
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
        """Fails the task: an English message naming what failed, the
        converter's own status text in verdict_text."""
        details = dict(rc=rc)
        if result:
            details.update(common_result(result))
        details.update(extra)
        self.module.fail_json(msg=failure_message(rc, result, out, err), **details)


def failure_message(rc, result, out, err):
    """Why tovrelctl's run failed, in English, naming the module's option
    where one is to blame."""
    if result and result.get('error'):
        return usage_message(result['error'])
    if result:
        # The decisive exchange's failure first: after a refused write the
        # read-back also shows the settings as not taken.
        code = result.get('verdict')
        if code in VERDICT_MESSAGES:
            return VERDICT_MESSAGES[code]
        not_taken = result.get('not_taken')
        if not_taken:
            return 'the converter did not take %s' % ', '.join(
                'settings.%s' % OPTION_OF_KEY.get(d.get('setting'), d.get('setting')) for d in not_taken)
        if result.get('problem'):
            return result['problem']
        if code:
            return 'the exchange with the converter failed (%s)' % code
    text = (err or out or '').strip()
    return 'tovrelctl exited with status %d%s' % (rc, (': ' + text.splitlines()[-1]) if text else '')


PROFILE_PROBLEM = re.compile(r'^profile [^:]*: ([a-z-]+)=(.*)$')


def usage_message(error):
    """tovrelctl's usage error in the module's terms: a setting's problem
    names the option settings.NAME, not the profile tovrelctl read."""
    m = PROFILE_PROBLEM.match(error)
    if m and m.group(1) in OPTION_OF_KEY:
        return 'value of settings.%s refused: %s' % (OPTION_OF_KEY[m.group(1)], m.group(2))
    return 'tovrelctl refused the request: %s' % error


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


def settings_of(settings):
    """tovrelctl's settings object with the modules' option names; None
    (unknown) stays None."""
    if not isinstance(settings, dict):
        return None
    return dict((OPTION_OF_KEY.get(k, k), v) for k, v in settings.items())


def changes_of(changes):
    """tovrelctl's changes with the modules' option names; None (unknown:
    not "nothing changed") stays None."""
    if not isinstance(changes, list):
        return None
    return [dict(key=OPTION_OF_KEY.get(c.get('key'), c.get('key')), **{'from': c.get('from'), 'to': c.get('to')})
            for c in changes]


def before_after(result):
    """The settings before and after, from what tovrelctl read and what it
    reports changed: in check mode the read is the before and the changes
    are what would be written; otherwise the read-back is the after and
    the changes are those the converter confirmed. (None, None) when
    either is unknown."""
    settings = settings_of(result.get('settings'))
    changes = changes_of(result.get('changes'))
    if settings is None or changes is None:
        return None, None
    before = dict(settings)
    after = dict(settings)
    for c in changes:
        if result.get('check'):
            after[c['key']] = c['to']
        else:
            before[c['key']] = c['from']
    return before, after


def common_result(result):
    """What every module returns of tovrelctl's answer."""
    return dict(
        target=result.get('target'),
        verdict=result.get('verdict'),
        verdict_text=result.get('verdict_text'),
        messages=result.get('messages') or [],
        steps=steps(result),
    )
