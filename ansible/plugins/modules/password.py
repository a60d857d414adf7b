# Module tovrel.converter.password: a converter's LAN password.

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
  - Whether the converter accepts a password is judged without changing anything, by a
    password change to that same password in its working copy (opcode 0xB0), which leaves
    the converter as it was; a refused password changes nothing either.
  - In check mode only that judgement is made; the task reports whether the current password
    is accepted (C(changed) then says whether the change would be made), and fails when the
    converter accepts neither I(password) nor I(new_password).
  - A serial line asks for no password, so there nothing can be judged; the change is always
    made (and reported), and in check mode nothing is sent.
extends_documentation_fragment:
  - tovrel.converter.target
  - tovrel.converter.target.password
options:
  new_password:
    description:
      - The new password, at most 8 characters 0x21 to 0x7E (empty for none).
      - Like I(password), it goes to tovrelctl through a pipe and never shows.
    type: str
    required: true
  store:
    description:
      - Store the new password in the converter's non-volatile memory as well, so that it lasts
        when the converter is switched off.
    type: bool
    default: true
seealso:
  - module: tovrel.converter.settings
author:
  - Tovrel developers
'''

EXAMPLES = r'''
- name: Converters get the new password
  hosts: converters
  connection: local
  gather_facts: false
  tasks:
    - name: New LAN password
      tovrel.converter.password:
        lan: "{{ ansible_host | default(inventory_hostname) }}"
        password: "{{ converter_password_old }}"
        new_password: "{{ converter_password }}"
'''

RETURN = r'''
changed:
  description: Whether the password was changed (in check mode, whether it would be).
  returned: always
  type: bool
accepted:
  description:
    - Which password the converter accepted, C(current) or C(new); null on a serial line in
      check mode, where nothing is sent.
  returned: success
  type: str
target:
  description: The converter, as tovrelctl names it.
  returned: always
  type: str
verdict:
  description: The code of the decisive exchange's verdict (C(password-changed), C(password-refused), ...).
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
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tovrel.converter.plugins.module_utils.tovrelctl import (
    EXIT_OK, PASSWORD_ARGUMENT_SPEC, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, public)


def refused(result):
    return bool(result) and result.get('verdict') == 'password-refused'


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(PASSWORD_ARGUMENT_SPEC, dict(
            new_password=dict(type='str', required=True, no_log=True),
            store=dict(type='bool', default=True),
        )),
        supports_check_mode=True,
        **TARGET_MODULE_OPTIONS
    )
    p = module.params
    ctl = Tovrelctl(module)
    current, new = p['password'], p['new_password']

    def passwd(old, to, store):
        args = [] if store else ['--volatile']
        return ctl.run('passwd', args, secrets=[('--password-file', old), ('--new-password-file', to)])

    def succeeded(answer):
        rc, result = answer[0], answer[1]
        return rc == EXIT_OK and bool(result) and bool(result.get('ok'))

    def accepts(password):
        """Whether the converter accepts PASSWORD: a change to that same
        password, in the working copy only, leaves it as it was."""
        answer = passwd(password, password, False)
        if succeeded(answer):
            return True, answer
        if refused(answer[1]):
            return False, answer
        ctl.fail(*answer)

    if p['serial'] is not None:
        if module.check_mode:
            module.exit_json(changed=True, accepted=None, target=p['serial'], verdict=None,
                             verdict_text=None, messages=[], steps=[])
        answer = passwd(current, new, p['store'])
        if not succeeded(answer):
            ctl.fail(*answer)
        module.exit_json(changed=True, accepted='current', **public(answer[1]))

    if new != current:
        # Already changed (the play run before)? Then that judgement is all.
        good, answer = accepts(new)
        if good:
            module.exit_json(changed=False, accepted='new', **public(answer[1]))
    good, answer = accepts(current) if module.check_mode or new == current else (True, None)
    if not good:
        ctl.fail(*answer)
    if module.check_mode or new == current:
        module.exit_json(changed=new != current, accepted='current', **public(answer[1]))
    answer = passwd(current, new, p['store'])
    if not succeeded(answer):
        ctl.fail(*answer)
    module.exit_json(changed=True, accepted='current', **public(answer[1]))


if __name__ == '__main__':
    main()
