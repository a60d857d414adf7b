# Module tovrel.converter.settings: the settings a converter must hold.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: settings
short_description: State the settings a Ривек-NTP converter must hold
version_added: 1.0.0
description:
  - Brings a converter's settings to the values given, through C(tovrelctl apply).
  - tovrelctl reads the converter first and writes only the settings that differ, then reads
    them back; a converter that already holds the values is left alone and the task reports
    no change.
  - In check mode the converter is read and compared; nothing is written.
  - With C(--diff) the settings before and after are shown.
  - A converter that does not answer, refuses the password or does not take a setting fails
    the task with the converter's status text; the other hosts of the play go on.
extends_documentation_fragment:
  - tovrel.converter.target
  - tovrel.converter.target.password
options:
  settings:
    description:
      - The settings, any subset of the eight, under the keys tovrelctl names them, with the
        values a profile holds.
      - C(gateway), C(subnet-mask), C(converter-address) and C(ntp-server) are dotted IPv4
        addresses; C(second-error) (-99 to 99), C(sync-period) (60 to 43200),
        C(dcf-timeout) (60 to 43200) and C(time-zone) (-12 to 12) are whole numbers.
      - Values are checked by the converter's own rules before anything is sent; a value they
        refuse fails the task and nothing is written.
      - Exactly one of I(settings) and I(profile) is given.
    type: dict
  profile:
    description:
      - A profile file (as C(tovrelctl export) writes it) with the settings instead of I(settings).
    type: path
  store:
    description:
      - Store the settings in the converter's non-volatile memory as well, so that they last
        when it is switched off.
      - C(false) writes the working copy only.
    type: bool
    default: true
seealso:
  - module: tovrel.converter.info
  - module: tovrel.converter.password
author:
  - Tovrel developers
'''

EXAMPLES = r'''
# The converters are hosts of the inventory; the play runs on the control node.
- name: Converters keep the site's time settings
  hosts: converters
  connection: local
  gather_facts: false
  tasks:
    - name: Time settings
      tovrel.converter.settings:
        lan: "{{ ansible_host | default(inventory_hostname) }}"
        password: "{{ converter_password }}"
        settings:
          ntp-server: 192.168.0.10
          sync-period: 3600
          time-zone: 3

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
    - Whether a setting changed, as the converter confirmed it (in check mode, whether one would).
    - A failed task reports it too, since a setting may have taken before the failure.
  returned: always
  type: bool
changes:
  description:
    - The settings the converter confirmed changed, by its echo or its read-back (in check mode,
      those that would be written).
    - Null when a write failed and the converter could not be read back, so that what it holds is
      unknown.
  returned: when tovrelctl reports them, a failed task included
  type: list
  elements: dict
  contains:
    key:
      description: The setting's key.
      type: str
    from:
      description: The value the converter held.
      type: raw
    to:
      description: The value written.
      type: raw
  sample: [{"key": "time-zone", "from": 0, "to": 3}]
settings:
  description:
    - The eight settings as the converter reports them, read back after the writes (in check
      mode, as read); null when they could not be read.
  returned: when tovrelctl reports them
  type: dict
  sample: {"gateway": "192.168.0.1", "subnet-mask": "255.255.255.0", "converter-address": "192.168.0.60",
           "ntp-server": "192.168.0.10", "second-error": 0, "sync-period": 3600, "dcf-timeout": 43200,
           "time-zone": 3}
target:
  description: The converter, as tovrelctl names it (the address actually used, or the device).
  returned: always
  type: str
  sample: 192.168.0.60:80
verdict:
  description: The code of the decisive exchange's verdict (C(received), C(sent), C(no-reply), ...).
  returned: always
  type: str
verdict_text:
  description: The status text of the decisive exchange, as the Tovrel window shows it.
  returned: always
  type: str
messages:
  description: The messages of the decisive exchange.
  returned: always
  type: list
  elements: str
steps:
  description: Every exchange with its verdict.
  returned: always
  type: list
  elements: dict
diff:
  description: The settings before and after, for C(--diff).
  returned: when the settings are known
  type: dict
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tovrel.converter.plugins.module_utils.tovrelctl import (
    EXIT_DIFFERS, EXIT_OK, PASSWORD_ARGUMENT_SPEC, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, public)


def diff_of(result):
    """Before and after from what tovrelctl read and what it changed."""
    changes = result.get('changes')
    settings = result.get('settings')
    if not isinstance(changes, list) or not isinstance(settings, dict):
        return None
    before = dict(settings)
    after = dict(settings)
    for c in changes:
        before[c['key']] = c.get('from')
        after[c['key']] = c.get('to')
    target = result.get('target') or ''
    return dict(before=before, after=after,
                before_header='%s (before)' % target, after_header='%s (after)' % target)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(PASSWORD_ARGUMENT_SPEC, dict(
            settings=dict(type='dict'),
            profile=dict(type='path'),
            store=dict(type='bool', default=True),
        )),
        mutually_exclusive=TARGET_MODULE_OPTIONS['mutually_exclusive'] + [('settings', 'profile')],
        required_one_of=TARGET_MODULE_OPTIONS['required_one_of'] + [('settings', 'profile')],
        supports_check_mode=True,
    )
    p = module.params
    ctl = Tovrelctl(module)

    args = []
    data = None
    if p['profile'] is not None:
        args += ['--profile', p['profile']]
    else:
        if not p['settings']:
            module.fail_json(msg='settings names no setting')
        profile = {'tovrel-profile': 1}
        profile.update(p['settings'])
        args += ['--profile', '-']
        data = json.dumps(profile)
    if not p['store']:
        args.append('--volatile')
    if module.check_mode:
        args.append('--check')

    rc, result, out, err = ctl.run('apply', args, secrets=[('--password-file', p['password'])], data=data)
    ok_statuses = (EXIT_OK, EXIT_DIFFERS) if module.check_mode else (EXIT_OK,)
    if rc not in ok_statuses or not result or not result.get('ok'):
        ctl.fail(rc, result, out, err)

    changes = result.get('changes') or []
    ret = public(result)
    ret.update(changed=bool(result.get('changed')), changes=changes)
    d = diff_of(result)
    if d is not None:
        ret['diff'] = d
    module.exit_json(**ret)


if __name__ == '__main__':
    main()
