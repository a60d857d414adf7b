# A callback for the tests: every task's result for every host, and the
# play's totals, written as JSON to the file $TOVREL_RECORD_RESULTS at the
# end of the play (beside the ordinary output, which it leaves alone).

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'record_results'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = {}

    def _record(self, result, status):
        r = dict(result._result)
        r['status'] = status
        self.tasks.setdefault(result._task.get_name(), {})[result._host.get_name()] = r

    def v2_runner_on_ok(self, result):
        self._record(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, 'failed')

    def v2_runner_on_unreachable(self, result):
        self._record(result, 'unreachable')

    def v2_playbook_on_stats(self, stats):
        out = dict(tasks=self.tasks, stats=dict((h, stats.summarize(h)) for h in sorted(stats.processed)))
        with open(os.environ['TOVREL_RECORD_RESULTS'], 'w') as f:
            json.dump(out, f, indent=1, sort_keys=True)
