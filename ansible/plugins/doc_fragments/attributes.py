# -*- coding: utf-8 -*-
# Copyright (c) The Tovrel developers
# MIT License (see LICENSE in the collection's root)
# SPDX-License-Identifier: MIT
#
# The attributes every module of tovrel.converter declares; each module
# says how far it supports them.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
attributes:
  check_mode:
    description: Can run in check mode and return a prediction of C(changed) without changing the converter.
  diff_mode:
    description: Returns what changed (or in check mode would change) when run with C(--diff).
  platform:
    description: The systems the module runs on and the devices it acts upon.
    platforms: posix
    support: full
    details: >-
      Runs on a POSIX control node with C(tovrelctl), and acts on a converter on the LAN or on a
      serial line, never on the host the task is run for.
  action_group:
    description: Part of an action group, for setting common options once with C(module_defaults).
    support: full
    membership:
      - tovrel.converter.converter
'''
