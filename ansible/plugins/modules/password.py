# Module tovrel.converter.password: a converter's LAN password.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: password
short_description: Change the LAN password of a Ривек-NTP converter
version_added: 1.0.0
description:
  - Gives a converter a new LAN password through C(tovrelctl passwd).
  - On the LAN the task is idempotent. When the converter already accepts I(new_password) it is
    left alone and the task reports no change; otherwise the password is changed with
    I(password), and C(changed) is true only when the converter made the change.
  - In check mode nothing is changed; the task reports whether the current password is
    accepted (it fails when neither I(password) nor I(new_password) is).
  - A serial line asks for no password, so there the change is always made (and reported).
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
  description: Which password the converter accepted, C(current) or C(new).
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
    EXIT_DIFFERS, EXIT_OK, PASSWORD_ARGUMENT_SPEC, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, public)


def refused(result):
    return bool(result) and result.get('verdict') == 'password-refused'


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(PASSWORD_ARGUMENT_SPEC, dict(
            new_password=dict(type='str', required=True, no_log=True),
        )),
        supports_check_mode=True,
        **TARGET_MODULE_OPTIONS
    )
    p = module.params
    ctl = Tovrelctl(module)
    current, new = p['password'], p['new_password']
    lan = p['lan'] is not None

    def passwd(old, check):
        args = ['--check'] if check else []
        return ctl.run('passwd', args, secrets=[('--password-file', old), ('--new-password-file', new)])

    def accepted_by_check(old):
        # --check judges the password without changing anything; status 1
        # means the change would be made.
        rc, result, out, err = passwd(old, True)
        good = rc in (EXIT_OK, EXIT_DIFFERS) and bool(result) and bool(result.get('ok'))
        return good, (rc, result, out, err)

    if lan and new != current:
        # Already changed (a second run of the play)? Then nothing is sent
        # but the check.
        good, answer = accepted_by_check(new)
        if good:
            module.exit_json(changed=False, accepted='new', **public(answer[1]))
        if not refused(answer[1]):
            ctl.fail(*answer)

    if module.check_mode:
        good, answer = accepted_by_check(current)
        if not good:
            ctl.fail(*answer)
        module.exit_json(changed=new != current or not lan, accepted='current', **public(answer[1]))

    if lan and new == current:
        good, answer = accepted_by_check(current)
        if not good:
            ctl.fail(*answer)
        module.exit_json(changed=False, accepted='current', **public(answer[1]))

    rc, result, out, err = passwd(current, False)
    if rc != EXIT_OK or not result or not result.get('ok'):
        ctl.fail(rc, result, out, err)
    module.exit_json(changed=True, accepted='current', **public(result))


if __name__ == '__main__':
    main()
