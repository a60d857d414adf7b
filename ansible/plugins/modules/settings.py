#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: settings
short_description: State the settings a Ривек-NTP converter must hold
version_added: 1.0.0
description:
  - Brings a converter's settings to the values given, through C(tovrelctl apply).
  - tovrelctl reads the converter first and, when a setting differs, writes the settings and
    reads them back; a converter that already holds the values is left alone and the task
    reports no change.
  - The result reports what tovrelctl reports, and only that. C(changes) lists only the
    changes the converter confirmed; after a write that failed or went unanswered, tovrelctl
    reads the converter once more and the result holds what it reads, or C(null) for
    I(settings), I(before), I(after) and I(changes) when that read fails too (unknown, not
    "nothing changed").
  - A converter that does not answer, refuses the password or does not take a setting fails
    the task; the other hosts of the play go on.
extends_documentation_fragment:
  - tovrel.converter.target
  - tovrel.converter.attributes
attributes:
  check_mode:
    support: full
    details: In check mode the converter is read and compared; nothing is written.
  diff_mode:
    support: full
    details: The settings before and after (in check mode, as they would be).
options:
  settings:
    description:
      - The settings, any of the eight. Each is checked (type and range) before anything is
        sent; a value refused fails the task, names the option and writes nothing.
      - Exactly one of I(settings) and I(profile) is given.
    type: dict
    suboptions:
      gateway:
        description: The gateway's address, a dotted IPv4 address.
        type: str
      subnet_mask:
        description: The subnet mask, in the form of a dotted IPv4 address.
        type: str
        aliases: [subnet-mask]
      converter_address:
        description:
          - The converter's own LAN address, a dotted IPv4 address.
          - The converter moves to it once written; with I(lan), the read back goes there.
        type: str
        aliases: [converter-address]
      ntp_server:
        description: The address of the NTP server the converter takes the time from.
        type: str
        aliases: [ntp-server]
      second_error:
        description: The second's error, in microseconds, -99 to 99.
        type: int
        aliases: [second-error]
      sync_period:
        description: The synchronisation period, in seconds, 60 to 43200.
        type: int
        aliases: [sync-period]
      dcf_timeout:
        description: The DCF time-out, in seconds, 60 to 43200.
        type: int
        aliases: [dcf-timeout]
      time_zone:
        description: The time zone, in hours from UTC, -12 to 12.
        type: int
        aliases: [time-zone]
  profile:
    description:
      - A profile file (as C(tovrelctl export) writes it) with the settings instead of I(settings).
    type: path
  store:
    description:
      - Store the settings in the converter's non-volatile memory as well, so that they last
        when it is switched off. C(false) writes the working copy only.
      - Whether a setting differs is judged against the converter's working copy, the only copy
        a read returns. A value that an earlier run wrote with C(store=false) therefore looks
        held, and is not stored by a later run with C(store=true); set I(force) to store it.
    type: bool
    default: true
  force:
    description:
      - Write the settings even when the converter's working copy holds them already.
      - The only way to store values that an earlier C(store=false) wrote to the working copy
        only (see I(store)).
      - C(changed) still says only whether a setting changed as the converter reports it; a
        write of the values it holds already is no change (I(steps) shows the write).
    type: bool
    default: false
notes:
  - >-
    A wrong I(password) is found only when something is written: the reads need no password, so
    a task that finds nothing to change succeeds whatever the password.
seealso:
  - module: tovrel.converter.info
  - module: tovrel.converter.password
author:
  - Tovrel developers (!UNKNOWN)
'''

EXAMPLES = r'''
# The converters are hosts of the inventory; the play runs on the control node.
# The options every module takes are given once, for the whole group.
- name: Converters keep the site's time settings
  hosts: converters
  connection: local
  gather_facts: false
  module_defaults:
    group/tovrel.converter.converter:
      lan: "{{ ansible_host }}:{{ converter_port | default(80) }}"
      password: "{{ converter_password }}"
      retries: 2
  tasks:
    - name: Time settings
      tovrel.converter.settings:
        settings:
          ntp_server: 192.168.0.10
          sync_period: 3600
          time_zone: 3

    - name: Store the values an earlier run left in the working copy only
      tovrel.converter.settings:
        settings:
          time_zone: 3
        force: true

- name: A converter on a serial line, from a profile, working copy only
  tovrel.converter.settings:
    serial: /dev/ttyUSB0
    baud: 115200
    profile: /etc/tovrel/site.json
    store: false
  delegate_to: localhost
'''

RETURN = r'''
changed:
  description:
    - Whether a setting changed, as the converter confirmed it and tovrelctl reports it (in
      check mode, whether one would).
    - A failed task reports it too, since a setting may have taken before the failure.
  returned: always
  type: bool
changes:
  description:
    - The settings the converter confirmed it took (in check mode, those that would be
      written); null when that is not known (a write failed and the converter could not be
      read back).
  returned: when tovrelctl reports them, a failed task included
  type: list
  elements: dict
  contains:
    key:
      description: The setting, by its option name.
      type: str
    from:
      description: The value the converter held.
      type: raw
    to:
      description: The value it holds now (in check mode, the value that would be written).
      type: raw
  sample: [{"key": "time_zone", "from": 0, "to": 3}]
before:
  description: The eight settings before the task; null when unknown.
  returned: when tovrelctl reports the settings
  type: dict
  sample: {"gateway": "192.168.0.1", "subnet_mask": "255.255.255.0", "converter_address": "192.168.0.60",
           "ntp_server": "162.159.200.1", "second_error": 0, "sync_period": 3600, "dcf_timeout": 43200,
           "time_zone": 0}
after:
  description:
    - The eight settings after the task (in check mode, as they would be); null when unknown.
  returned: when tovrelctl reports the settings
  type: dict
  sample: {"gateway": "192.168.0.1", "subnet_mask": "255.255.255.0", "converter_address": "192.168.0.60",
           "ntp_server": "192.168.0.10", "second_error": 0, "sync_period": 3600, "dcf_timeout": 43200,
           "time_zone": 3}
settings:
  description:
    - The eight settings as the converter last reported them, by option name (read back after
      the writes; in check mode, as read); null when they could not be read.
  returned: always
  type: dict
  sample: {"gateway": "192.168.0.1", "subnet_mask": "255.255.255.0", "converter_address": "192.168.0.60",
           "ntp_server": "192.168.0.10", "second_error": 0, "sync_period": 3600, "dcf_timeout": 43200,
           "time_zone": 3}
not_taken:
  description: The settings the converter was sent but does not hold, by option name.
  returned: when a setting was not taken
  type: list
  elements: str
  sample: [time_zone]
target:
  description: The converter, as tovrelctl names it (the address actually used, or the device).
  returned: always
  type: str
  sample: 192.168.0.60:80
verdict:
  description: The code of the decisive exchange's verdict (C(received), C(sent), C(no-reply), ...).
  returned: always
  type: str
  sample: received
verdict_text:
  description: The converter's status text of the decisive exchange, in Russian, as the Tovrel window shows it.
  returned: always
  type: str
  sample: "Успешная передача: получено 83 байт"
messages:
  description: The messages of the decisive exchange, as the Tovrel window shows them.
  returned: always
  type: list
  elements: str
  sample: []
steps:
  description: Every exchange with its verdict.
  returned: always
  type: list
  elements: dict
  contains:
    step:
      description: The exchange (C(read-all), C(write-all), C(read-back), ...).
      type: str
    ok:
      description: Whether it succeeded.
      type: bool
    verdict:
      description: Its verdict's code.
      type: str
    verdict_text:
      description: Its status text.
      type: str
    messages:
      description: Its messages.
      type: list
      elements: str
    attempts:
      description: How many times it was tried.
      type: int
diff:
  description: I(before) and I(after) with a header naming the converter, for C(--diff).
  returned: when the settings before and after are known
  type: dict
rc:
  description: tovrelctl's exit status.
  returned: failure
  type: int
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tovrel.converter.plugins.module_utils.tovrelctl import (
    EXIT_DIFFERS, EXIT_OK, OPTION_OF_KEY, SETTING_KEYS, SETTINGS_OPTIONS, TARGET_MODULE_OPTIONS, Tovrelctl,
    argument_spec, before_after, changes_of, check_options, common_result, settings_of)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(dict(
            settings=dict(type='dict', options=SETTINGS_OPTIONS),
            profile=dict(type='path'),
            store=dict(type='bool', default=True),
            force=dict(type='bool', default=False),
        )),
        mutually_exclusive=TARGET_MODULE_OPTIONS['mutually_exclusive'] + [('settings', 'profile')],
        required_one_of=TARGET_MODULE_OPTIONS['required_one_of'] + [('settings', 'profile')],
        supports_check_mode=True,
    )
    check_options(module)
    p = module.params

    args = []
    data = None
    if p['profile'] is not None:
        args += ['--profile', p['profile']]
    else:
        # By the options' own names (Ansible keeps an alias given beside it).
        wanted = dict((key, p['settings'][option]) for option, key in SETTING_KEYS
                      if p['settings'].get(option) is not None)
        if not wanted:
            module.fail_json(msg='settings names no setting')
        profile = {'tovrel-profile': 1}
        profile.update(wanted)
        args += ['--profile', '-']
        data = json.dumps(profile)
    if not p['store']:
        args.append('--volatile')
    if module.check_mode:
        args.append('--check')
    elif p['force']:
        args.append('--force')

    ctl = Tovrelctl(module)
    rc, result, out, err = ctl.run('apply', args, secrets=[('--password-file', p['password'])], data=data)

    ret = dict(changed=False)
    if result and not result.get('error'):
        before, after = before_after(result)
        ret.update(common_result(result))
        ret.update(changed=bool(result.get('changed')),
                   changes=changes_of(result.get('changes')), settings=settings_of(result.get('settings')),
                   before=before, after=after)
        if result.get('not_taken'):
            ret['not_taken'] = [OPTION_OF_KEY.get(d.get('setting'), d.get('setting')) for d in result['not_taken']]
        if before is not None and after is not None:
            target = result.get('target') or ''
            ret['diff'] = dict(before=before, after=after,
                               before_header='%s (before)' % target, after_header='%s (after)' % target)
    ok_statuses = (EXIT_OK, EXIT_DIFFERS) if module.check_mode else (EXIT_OK,)
    if rc not in ok_statuses or not result or not result.get('ok'):
        ctl.fail(rc, result, out, err, **ret)
    module.exit_json(**ret)


if __name__ == '__main__':
    main()
