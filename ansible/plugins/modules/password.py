#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: password
short_description: Change the LAN password of a Ривек-NTP converter
version_added: 1.0.0
description:
  - Gives a converter a new LAN password through C(tovrelctl passwd).
  - On the LAN the task is idempotent. A converter that already accepts I(new_password) is left
    alone and the task reports no change; otherwise the password is changed with I(password),
    and C(changed) is true only when the converter made the change.
  - Whether the converter accepts a password can only be judged by a write that carries it,
    a password change to that same password in the working copy, which leaves the converter
    as it was (a refused password changes nothing either).
  - A serial line asks for no password, so there nothing can be judged; the change is always
    made (and reported).
extends_documentation_fragment:
  - tovrel.converter.target
  - tovrel.converter.attributes
attributes:
  check_mode:
    support: partial
    details: >-
      A password can be judged only by a write, so check mode sends none: the converter is only
      read (whether it answers), the task reports that the change would be made, and C(msg)
      says that whether the converter holds I(new_password) already is not known.
  diff_mode:
    support: none
options:
  new_password:
    description:
      - The new password, 1 to 8 characters, each 0x21 to 0x7E. The converter and the Tovrel
        window refuse an empty new password, and so does the module.
      - Like I(password), it goes to tovrelctl through a pipe and never shows.
    type: str
    required: true
  store:
    description:
      - Store the new password in the converter's non-volatile memory as well, so that it lasts
        when the converter is switched off.
      - Whether the converter has the new password is judged by its working copy. A password
        that an earlier run set with C(store=false) is therefore taken as held and not stored
        by a later run; set I(force) to store it.
    type: bool
    default: true
  force:
    description:
      - Make the change even when the converter accepts I(new_password) already (with the new
        password as the current one), so that a password an earlier C(store=false) set in the
        working copy only is stored.
    type: bool
    default: false
seealso:
  - module: tovrel.converter.settings
author:
  - Tovrel developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Converters get the new password
  hosts: converters
  connection: local
  gather_facts: false
  tasks:
    - name: New LAN password
      tovrel.converter.password:
        lan: "{{ ansible_host }}:{{ converter_port | default(80) }}"
        password: "{{ converter_password_old }}"
        new_password: "{{ converter_password }}"
'''

RETURN = r'''
changed:
  description:
    - Whether the password was changed; in check mode true, as the change would be made
      unless the converter holds the new password already, which cannot be judged without a
      write.
  returned: always
  type: bool
accepted:
  description:
    - Which password the converter accepted, C(current) or C(new); null in check mode, where
      no password is sent.
  returned: success
  type: str
  sample: current
msg:
  description: In check mode, why nothing could be judged.
  returned: in check mode
  type: str
target:
  description: The converter, as tovrelctl names it.
  returned: always
  type: str
  sample: 192.168.0.60:80
verdict:
  description: The code of the decisive exchange's verdict (C(password-changed), C(password-refused), ...).
  returned: always
  type: str
  sample: password-changed
verdict_text:
  description: The converter's status text of the decisive exchange, in Russian, as the Tovrel window shows it.
  returned: always
  type: str
messages:
  description: The messages of the decisive exchange.
  returned: always
  type: list
  elements: str
  sample: []
steps:
  description: Every exchange with its verdict (see M(tovrel.converter.settings)).
  returned: always
  type: list
  elements: dict
rc:
  description: tovrelctl's exit status.
  returned: failure
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tovrel.converter.plugins.module_utils.tovrelctl import (
    EXIT_DIFFERS, EXIT_OK, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, bad_password, check_options,
    common_result)

CHECK_MODE_NOTE = ('check mode sends no write, and only a write can show whether the converter holds '
                   'new_password already: the change is reported as one that would be made')


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(dict(
            new_password=dict(type='str', required=True, no_log=True),
            store=dict(type='bool', default=True),
            force=dict(type='bool', default=False),
        )),
        **TARGET_MODULE_OPTIONS
    )
    check_options(module)
    p = module.params
    problem = bad_password('new_password', p['new_password'], empty_allowed=False)
    if problem:
        module.fail_json(msg=problem)
    ctl = Tovrelctl(module)
    current, new = p['password'], p['new_password']

    def passwd(old, to, store, check=False):
        args = (['--check'] if check else []) + ([] if store else ['--volatile'])
        return ctl.run('passwd', args, secrets=[('--password-file', old), ('--new-password-file', to)])

    def succeeded(answer, statuses=(EXIT_OK,)):
        rc, result = answer[0], answer[1]
        return rc in statuses and bool(result) and bool(result.get('ok'))

    def refused(answer):
        return bool(answer[1]) and answer[1].get('verdict') == 'password-refused'

    if module.check_mode:
        # Reads only: whether the converter answers.
        answer = passwd(current, new, p['store'], check=True)
        if not succeeded(answer, (EXIT_OK, EXIT_DIFFERS)):
            ctl.fail(*answer)
        module.exit_json(changed=True, accepted=None, msg=CHECK_MODE_NOTE, **common_result(answer[1]))

    if p['serial'] is not None:
        answer = passwd(current, new, p['store'])
        if not succeeded(answer):
            ctl.fail(*answer, changed=bool(answer[1] and answer[1].get('changed')))
        module.exit_json(changed=True, accepted='current', **common_result(answer[1]))

    # Does the converter accept the new password already (the play ran
    # before)? A change to that same password says so: in the working copy
    # only, it leaves the converter as it was; with force it is the change
    # itself, stored as asked.
    answer = passwd(new, new, p['store'] if p['force'] else False)
    if succeeded(answer):
        # Without force nothing changed: the password is the one it was.
        module.exit_json(changed=p['force'] and bool(answer[1].get('changed')), accepted='new',
                         **common_result(answer[1]))
    if not refused(answer) or new == current:
        ctl.fail(*answer)
    answer = passwd(current, new, p['store'])
    if not succeeded(answer):
        ctl.fail(*answer, changed=bool(answer[1] and answer[1].get('changed')))
    module.exit_json(changed=True, accepted='current', **common_result(answer[1]))


if __name__ == '__main__':
    main()
