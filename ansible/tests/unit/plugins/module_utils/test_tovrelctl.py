# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT
#
# The shared part of the modules: the command line built for tovrelctl, the
# passwords through pipes, tovrelctl's JSON read and mapped, the checks of
# values that Ansible's own option checks cannot make.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os

import pytest

from ansible_collections.tovrel.converter.plugins.module_utils import tovrelctl as t

LAN = dict(lan='192.168.0.60:8080', serial=None, baud=115200, timeout=0.5, retries=0, wait=30, tovrelctl=None,
           password='')
SERIAL = dict(LAN, lan=None, serial='/dev/ttyUSB0', baud=9600, timeout=1.5, retries=2, wait=0)


@pytest.mark.parametrize('params, command, args, want', [
    (LAN, 'read', [],
     ['ctl', 'read', '--lan', '192.168.0.60:8080', '--timeout', '500', '--retries', '0', '--wait', '30']),
    (dict(LAN, lan=' 127.0.0.1 '), 'read', [],
     ['ctl', 'read', '--lan', '127.0.0.1', '--timeout', '500', '--retries', '0', '--wait', '30']),
    (SERIAL, 'apply', ['--profile', '-', '--check'],
     ['ctl', 'apply', '--serial', '/dev/ttyUSB0', '--baud', '9600', '--profile', '-', '--check',
      '--timeout', '1500', '--retries', '2', '--wait', '0']),
    # Seconds to tovrelctl's milliseconds, rounded, not truncated.
    (dict(LAN, timeout=0.001), 'read', [],
     ['ctl', 'read', '--lan', '192.168.0.60:8080', '--timeout', '1', '--retries', '0', '--wait', '30']),
    (dict(LAN, timeout=0.29), 'read', [],
     ['ctl', 'read', '--lan', '192.168.0.60:8080', '--timeout', '290', '--retries', '0', '--wait', '30']),
    (dict(LAN, timeout=60.0), 'read', [],
     ['ctl', 'read', '--lan', '192.168.0.60:8080', '--timeout', '60000', '--retries', '0', '--wait', '30']),
])
def test_argv(params, command, args, want):
    assert t.tovrelctl_argv('ctl', params, command, args) == want + ['--json', '--no-progress']


class FakeModule(object):
    """Stands in for AnsibleModule: run_command reads the pipes as
    tovrelctl would, and answers with OUT."""

    def __init__(self, params, out='', rc=0):
        self.params = params
        self.out = out
        self.rc = rc
        self.calls = []

    def get_bin_path(self, name, required=False):
        return '/usr/bin/' + name

    def run_command(self, argv, data=None, binary_data=False, pass_fds=(), expand_user_and_vars=True):
        piped = {}
        for i, arg in enumerate(argv):
            if arg.startswith('/dev/fd/'):
                fd = int(arg[len('/dev/fd/'):])
                assert fd in pass_fds
                piped[argv[i - 1]] = os.read(fd, 4096)
        self.calls.append(dict(argv=list(argv), data=data, fds=list(pass_fds), piped=piped,
                               expand=expand_user_and_vars))
        return self.rc, self.out, ''


def test_passwords_go_through_pipes_only():
    module = FakeModule(dict(LAN, password='Kx7!pQ2z'),
                        out='{"target": "192.168.0.60:8080", "ok": true, "settings": null}\n')
    rc, result, _out, _err = t.Tovrelctl(module).run(
        'passwd', secrets=[('--password-file', 'Kx7!pQ2z'), ('--new-password-file', 'Qe3$vN8r')], data='{}')
    assert (rc, result) == (0, {'target': '192.168.0.60:8080', 'ok': True, 'settings': None})
    call = module.calls[0]
    assert call['piped'] == {'--password-file': b'Kx7!pQ2z\n', '--new-password-file': b'Qe3$vN8r\n'}
    assert not any('Kx7' in a or 'Qe3' in a for a in call['argv'])
    assert call['argv'][0] == '/usr/bin/tovrelctl' and call['data'] == '{}'
    # No "$x" or "~" of a value expanded; no descriptor left open.
    assert call['expand'] is False
    for fd in call['fds']:
        with pytest.raises(OSError):
            os.fstat(fd)


@pytest.mark.parametrize('out, want', [
    ('', None),
    ('tovrelctl: something on stdout\n[1, 2]\n"text"\n{not json\n', None),
    ('{"target": "a", "ok": true}\n{"target": "b", "ok": false}\n', {'target': 'a', 'ok': True}),
    # A failure of the whole run wins, wherever its line is.
    ('{"target": "a", "ok": true}\n{"ok": false, "error": "--timeout takes a whole number"}\n',
     {'ok': False, 'error': '--timeout takes a whole number'}),
    ('  {"tovrelctl": 1, "ok": false}\n{"target": "c", "ok": true}\n', {'target': 'c', 'ok': True}),
])
def test_first_object(out, want):
    assert t.first_object(out) == want


RESULT = {
    'target': '127.0.0.1:80', 'ok': True, 'check': False, 'changed': True,
    'settings': {'gateway': '192.168.0.1', 'time-zone': 3, 'sync-period': 7200},
    'changes': [{'key': 'time-zone', 'from': 0, 'to': 3}, {'key': 'sync-period', 'from': 3600, 'to': 7200}],
}


@pytest.mark.parametrize('result, before, after', [
    # After a write the settings are the read-back: the before is rebuilt.
    (RESULT,
     {'gateway': '192.168.0.1', 'time_zone': 0, 'sync_period': 3600},
     {'gateway': '192.168.0.1', 'time_zone': 3, 'sync_period': 7200}),
    # In check mode they are the read: the after is what would be.
    (dict(RESULT, check=True, settings={'gateway': '192.168.0.1', 'time-zone': 0, 'sync-period': 3600}),
     {'gateway': '192.168.0.1', 'time_zone': 0, 'sync_period': 3600},
     {'gateway': '192.168.0.1', 'time_zone': 3, 'sync_period': 7200}),
    (dict(RESULT, changes=[]), {'gateway': '192.168.0.1', 'time_zone': 3, 'sync_period': 7200},
     {'gateway': '192.168.0.1', 'time_zone': 3, 'sync_period': 7200}),
    # Unknown stays unknown: never "nothing changed".
    (dict(RESULT, settings=None), None, None),
    (dict(RESULT, changes=None), None, None),
])
def test_before_after(result, before, after):
    assert t.before_after(result) == (before, after)


@pytest.mark.parametrize('changes, want', [
    (None, None),
    ([], []),
    ([{'key': 'ntp-server', 'from': '1.1.1.1', 'to': '2.2.2.2'}, {'key': 'password', 'from': None, 'to': None}],
     [{'key': 'ntp_server', 'from': '1.1.1.1', 'to': '2.2.2.2'}, {'key': 'password', 'from': None, 'to': None}]),
])
def test_changes_of(changes, want):
    assert t.changes_of(changes) == want


def test_every_setting_maps_both_ways():
    keys = ['gateway', 'subnet-mask', 'converter-address', 'ntp-server', 'second-error', 'sync-period',
            'dcf-timeout', 'time-zone']
    settings = dict((k, i) for i, k in enumerate(keys))
    mapped = t.settings_of(settings)
    assert sorted(mapped) == sorted(t.SETTINGS_OPTIONS)
    assert dict((t.KEY_OF_OPTION[o], v) for o, v in mapped.items()) == settings
    for option, suboption in t.SETTINGS_OPTIONS.items():
        assert suboption.get('aliases', [option]) == [t.KEY_OF_OPTION[option]]


@pytest.mark.parametrize('params, want', [
    (dict(LAN), None),
    (dict(LAN, baud=110), None),
    (dict(LAN, baud=921600), None),
    (dict(LAN, baud=109), 'value of baud must be between 110 and 921600, got: 109'),
    (dict(LAN, retries=-1), 'value of retries must be between 0 and 10, got: -1'),
    (dict(LAN, retries=11), 'value of retries must be between 0 and 10, got: 11'),
    (dict(LAN, wait=3601), 'value of wait must be between 0 and 3600, got: 3601'),
    (dict(LAN, timeout=0.0004), 'value of timeout must be between 0.001 and 60 seconds, got: 0.0004'),
    (dict(LAN, timeout=60.001), 'value of timeout must be between 0.001 and 60 seconds, got: 60.001'),
    (dict(LAN, settings={'time_zone': -12, 'second_error': 99, 'sync_period': 60, 'dcf_timeout': 43200}), None),
    (dict(LAN, settings={'time_zone': None, 'sync_period': None}), None),
    (dict(LAN, settings={'time_zone': -13}), 'value of settings.time_zone must be between -12 and 12, got: -13'),
    (dict(LAN, settings={'second_error': 100}), 'value of settings.second_error must be between -99 and 99, got: 100'),
    (dict(LAN, settings={'sync_period': 59}), 'value of settings.sync_period must be between 60 and 43200, got: 59'),
    (dict(LAN, settings={'dcf_timeout': 43201}),
     'value of settings.dcf_timeout must be between 60 and 43200, got: 43201'),
])
def test_out_of_range(params, want):
    assert t.out_of_range(params) == want


@pytest.mark.parametrize('value, good', [
    ('192.168.0.60', True),
    ('192.168.000.060', True),
    (' 10.0.0.1 ', True),
    ('255.255.255.255', True),
    ('10.0.0', False),
    ('10.0.0.256', False),
    ('1.2.3.4.5', False),
    ('1.2.3.', False),
    ('a.b.c.d', False),
    ('0x10.0.0.1', False),
    ('1.2.3.4\nX', False),
    ('', False),
])
def test_bad_address(value, good):
    for option in t.ADDRESS_SETTINGS:
        problem = t.bad_address({option: value})
        if good:
            assert problem is None
        else:
            assert problem.startswith('value of settings.%s must be a dotted IPv4 address' % option)


@pytest.mark.parametrize('value, empty_allowed, why', [
    ('', True, None),
    ('Kx7!pQ2z', True, None),
    ('~', False, None),
    ('', False, 'is empty: the converter and the Tovrel window refuse an empty new password'),
    ('Kx7!pQ2z9', True, 'must be at most 8 characters'),
    ('a b', True, 'must be at most 8 characters'),
    ('abc\n', True, 'must be at most 8 characters'),
    ('пароль', True, 'must be at most 8 characters'),
])
def test_bad_password(value, empty_allowed, why):
    problem = t.bad_password('new_password', value, empty_allowed=empty_allowed)
    if why is None:
        assert problem is None
    else:
        assert problem.startswith('new_password ' + why)
        if value:
            assert value not in problem


@pytest.mark.parametrize('rc, result, err, want', [
    (2, {'ok': False, 'error': 'profile standard input: gateway=1.2.3: an IPv4 address is four groups a.b.c.d'}, '',
     'value of settings.gateway refused: 1.2.3: an IPv4 address is four groups a.b.c.d'),
    (2, {'ok': False, 'error': 'the new password is empty'}, '', 'tovrelctl refused the request: the new password is empty'),
    (3, {'ok': False, 'verdict': 'password-refused', 'verdict_text': 'Ошибка записи: пароль не верен!'}, '',
     'the converter refused the LAN password (option password)'),
    (3, {'ok': False, 'verdict': 'password-refused', 'not_taken': [{'setting': 'time-zone'}]}, '',
     'the converter refused the LAN password (option password)'),
    (3, {'ok': False, 'verdict': 'no-reply'}, '', 'the converter did not answer (options timeout and retries)'),
    (3, {'ok': False, 'verdict': 'received', 'not_taken': [{'setting': 'time-zone'}, {'setting': 'ntp-server'}]}, '',
     'the converter did not take settings.time_zone, settings.ntp_server'),
    (3, {'ok': False, 'verdict': 'strange-new-code'}, '', 'the exchange with the converter failed (strange-new-code)'),
    (4, {'ok': False, 'verdict': 'local-port-busy', 'error': None}, '',
     'local UDP port 6869 stayed taken by another program (option wait)'),
    (127, None, 'line one\nexec: not found\n', 'tovrelctl exited with status 127: exec: not found'),
    (139, None, '', 'tovrelctl exited with status 139'),
])
def test_failure_message(rc, result, err, want):
    assert t.failure_message(rc, result, '', err) == want
