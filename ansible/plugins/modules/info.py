# Module tovrel.converter.info: a converter's settings as facts.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: info
short_description: Read the settings of a Ривек-NTP converter as facts
version_added: 1.0.0
description:
  - Reads the eight settings of a converter through C(tovrelctl read) and returns them, and sets
    them as the fact C(tovrel_converter) of the host.
  - Never changes anything; reads need no password. Runs in check mode as well.
extends_documentation_fragment:
  - tovrel.converter.target
attributes:
  check_mode:
    support: full
    description: Reads only, in either mode.
seealso:
  - module: tovrel.converter.settings
author:
  - Tovrel developers
'''

EXAMPLES = r'''
- name: What each converter holds
  hosts: converters
  connection: local
  gather_facts: false
  tasks:
    - name: Read the converter
      tovrel.converter.info:
        lan: "{{ ansible_host | default(inventory_hostname) }}"
        retries: 2

    - name: Show its NTP server
      ansible.builtin.debug:
        var: tovrel_converter.settings['ntp-server']
'''

RETURN = r'''
settings:
  description: The eight settings as the converter reports them, under the keys tovrelctl names them.
  returned: success
  type: dict
  sample: {"gateway": "192.168.0.1", "subnet-mask": "255.255.255.0", "converter-address": "192.168.0.60",
           "ntp-server": "162.159.200.1", "second-error": 0, "sync-period": 3600, "dcf-timeout": 43200,
           "time-zone": 3}
ansible_facts:
  description: The same, as the fact C(tovrel_converter) (with C(target) and C(settings)).
  returned: success
  type: dict
  contains:
    tovrel_converter:
      description: The converter read and its settings.
      type: dict
target:
  description: The converter, as tovrelctl names it.
  returned: always
  type: str
verdict:
  description: The code of the read's verdict.
  returned: always
  type: str
verdict_text:
  description: The status text of the read, as the Tovrel window shows it.
  returned: always
  type: str
messages:
  description: The messages of the read.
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
    EXIT_OK, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, public)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(),
        supports_check_mode=True,
        **TARGET_MODULE_OPTIONS
    )
    ctl = Tovrelctl(module)
    rc, result, out, err = ctl.run('read')
    if rc != EXIT_OK or not result or not result.get('ok') or not isinstance(result.get('settings'), dict):
        ctl.fail(rc, result, out, err)
    ret = public(result)
    fact = dict(target=ret['target'], settings=ret['settings'])
    module.exit_json(changed=False, ansible_facts=dict(tovrel_converter=fact), **ret)


if __name__ == '__main__':
    main()
