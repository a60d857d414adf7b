# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT
#
# The options every module of tovrel.converter shares: which converter, how
# tovrelctl reaches it, and its password.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  lan:
    description:
      - The converter on the LAN, C(HOST) or C(HOST:PORT) (port 80 unless given).
      - A dotted IPv4 address is read as four decimal groups, so C(192.168.000.060) is C(192.168.0.60).
      - Exactly one of I(lan) and I(serial) is given.
    type: str
  serial:
    description:
      - The converter on a serial line, the device it is attached to (C(/dev/ttyUSB0)).
    type: str
  baud:
    description:
      - Speed of the I(serial) line, 110 to 921600.
    type: int
    default: 115200
  timeout:
    description:
      - Deadline of each exchange with the converter, in seconds, 0.001 to 60.
      - A serial exchange also gets the time its bytes take on the line.
    type: float
    default: 0.5
  retries:
    description:
      - How many more times a read that failed is tried, 0 to 10. Writes are never repeated.
    type: int
    default: 0
  wait:
    description:
      - How long, in seconds (0 to 3600), to wait for the local UDP port 6869 when another
        tovrelctl (another fork of the play) holds it; C(0) fails at once.
    type: int
    default: 30
  password:
    description:
      - The converter's current LAN password, at most 8 characters, each 0x21 to 0x7E; empty as
        delivered.
      - It is handed to tovrelctl through a pipe, never on its command line or in its
        environment, and never shows in the output or in a log.
      - A serial line asks for no password, and reads need none.
      - Every module of the collection takes it, so that a C(module_defaults) group can give it
        once for all of them.
    type: str
    default: ''
  tovrelctl:
    description:
      - The tovrelctl program to run; the one on the PATH unless given.
    type: path
notes:
  - >-
    The module runs C(tovrelctl) on the host it is executed on. Converters are not managed
    nodes: make each converter a host of the inventory and run the play with
    C(connection: local) (or the task with C(delegate_to: localhost)).
  - Every LAN exchange receives its reply on local UDP port 6869, which only one process can
    hold; the forks of a play queue for it (see I(wait)), so any number of forks succeed.
  - >-
    The options shared by the modules can be set once for all of them with the action group
    C(group/tovrel.converter.converter) of C(module_defaults).
  - Requires the C(tovrelctl) program (Debian package C(tovrelctl)) on that host.
requirements:
  - tovrelctl
'''
