#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: info
short_description: Read the settings of a Ривек-NTP converter
version_added: 1.0.0
description:
  - Reads the eight settings of a converter through C(tovrelctl read) and returns them under
    C(settings); register the result to use them.
  - Never changes anything; reads need no password (I(password) is taken, so that a
    C(module_defaults) group can give it, and not used).
extends_documentation_fragment:
  - tovrel.converter.target
  - tovrel.converter.attributes
attributes:
  check_mode:
    support: full
    details: Reads only, in either mode.
  diff_mode:
    support: none
seealso:
  - module: tovrel.converter.settings
author:
  - Tovrel developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: What each converter holds
  hosts: converters
  connection: local
  gather_facts: false
  tasks:
    - name: Read the converter
      tovrel.converter.info:
        lan: "{{ ansible_host }}:{{ converter_port | default(80) }}"
        retries: 2
      register: converter

    - name: Show its NTP server
      ansible.builtin.debug:
        msg: "{{ inventory_hostname }} takes the time from {{ converter.settings.ntp_server }}"
'''

RETURN = r'''
settings:
  description: The eight settings as the converter reports them, by option name.
  returned: success
  type: dict
  contains:
    gateway:
      description: The gateway's address.
      type: str
    subnet_mask:
      description: The subnet mask.
      type: str
    converter_address:
      description: The converter's own LAN address.
      type: str
    ntp_server:
      description: The NTP server's address.
      type: str
    second_error:
      description: The second's error, in microseconds.
      type: int
    sync_period:
      description: The synchronisation period, in seconds.
      type: int
    dcf_timeout:
      description: The DCF time-out, in seconds.
      type: int
    time_zone:
      description: The time zone, in hours from UTC.
      type: int
  sample: {"gateway": "192.168.0.1", "subnet_mask": "255.255.255.0", "converter_address": "192.168.0.60",
           "ntp_server": "162.159.200.1", "second_error": 0, "sync_period": 3600, "dcf_timeout": 43200,
           "time_zone": 3}
target:
  description: The converter, as tovrelctl names it.
  returned: always
  type: str
  sample: 192.168.0.60:80
verdict:
  description: The code of the read's verdict (C(received), C(no-reply), ...).
  returned: always
  type: str
  sample: received
verdict_text:
  description: The converter's status text of the read, in Russian, as the Tovrel window shows it.
  returned: always
  type: str
  sample: "Успешная передача: получено 83 байт"
messages:
  description: The messages of the read.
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
    EXIT_OK, TARGET_MODULE_OPTIONS, Tovrelctl, argument_spec, check_options, common_result, settings_of)


def main():
    module = AnsibleModule(argument_spec=argument_spec(), **TARGET_MODULE_OPTIONS)
    check_options(module)
    ctl = Tovrelctl(module)
    rc, result, out, err = ctl.run('read')
    if rc != EXIT_OK or not result or not result.get('ok') or not isinstance(result.get('settings'), dict):
        ctl.fail(rc, result, out, err, changed=False)
    module.exit_json(changed=False, settings=settings_of(result['settings']), **common_result(result))


if __name__ == '__main__':
    main()
