# -*- coding: utf-8 -*-
# The fleet summary: at the end of a run, one short line per host of what the Quorvex
# Tools role did there (installed, upgraded, removed, unchanged, needs a restart,
# restarted, failed and why), read from the results of the role's own tasks.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: quorvex_tools_summary
type: aggregate
short_description: One line per host of what the Quorvex Tools role did
description:
  - At the end of a run prints one line per host that the Quorvex Tools role reached,
    saying whether the tools were installed, upgraded, removed or left unchanged,
    whether the host needs a restart or was restarted, or why it failed.
  - Beside a JSON stdout callback (ansible.posix.json, jsonl) the lines go to standard error.
  - Enable it with callbacks_enabled (quorvex_tools_summary, or quorvex.tools.quorvex_tools_summary
    from the collection).
requirements:
  - enabled in the configuration
"""

from ansible import constants as C
from ansible.plugins.callback import CallbackBase

REASON_LIMIT = 160


def short(text):
    for line in str(text or "").splitlines():
        line = line.strip()
        if line:
            return line if len(line) <= REASON_LIMIT else line[: REASON_LIMIT - 3] + "..."
    return "no message"


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "quorvex_tools_summary"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.hosts = {}  # name -> what the role did there
        self.order = []

    def _host(self, result):
        name = result._host.get_name()
        if name not in self.hosts:
            self.hosts[name] = {}
            self.order.append(name)
        return self.hosts[name]

    @staticmethod
    def _ours(result):
        role = getattr(result._task, "_role", None)
        return role is not None and role.get_name().split(".")[-1] == "quorvex_tools"

    def v2_runner_on_ok(self, result):
        r = result._result
        facts = r.get("ansible_facts") or {}
        # The role's module results, and the restart fact wherever it is set (the
        # role, or a playbook that restarts the guests itself).
        if not (self._ours(result) and "quorvex_tools" in r) and "quorvex_tools_reboot_needed" not in facts:
            return
        host = self._host(result)
        if "quorvex_tools" in r:
            host["run"] = r["quorvex_tools"]
        if "quorvex_tools_reboot_needed" in facts:
            needed = str(facts["quorvex_tools_reboot_needed"]).lower() == "true"
            if host.get("reboot_needed") and not needed:
                host["restarted"] = True
            host["reboot_needed"] = needed

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if ignore_errors:
            return
        host = self._host(result)
        r = result._result
        if self._ours(result) and "quorvex_tools" in r:
            host["run"] = r["quorvex_tools"]
        else:
            host["failed"] = "%s: %s" % (result._task.name or result._task.get_name(), short(r.get("msg") or r.get("stderr")))

    def v2_runner_on_unreachable(self, result):
        self._host(result)["failed"] = "unreachable: " + short(result._result.get("msg"))

    def v2_runner_retry(self, result):
        self._host(result)["retries"] = result._result.get("attempts", 0)

    def line(self, name, host):
        run = host.get("run")
        if "failed" in host and not (run and run.get("outcome") in ("failed", "busy")):
            return "%s: failed at %s" % (name, host["failed"])
        if not run:
            return "%s: not looked at" % name
        outcome, before, after = run.get("outcome"), run.get("before"), run.get("after")
        if outcome == "pending":
            return "%s: not run yet (to %s %s)" % (name, run.get("pending"), after or before or "")
        if outcome in ("failed", "busy"):
            return "%s: failed: %s" % (name, run.get("reason") or "no message")
        verb = ("would be " if run.get("predicted") else "") + outcome
        if outcome == "installed":
            text = "%s %s" % (verb, after)
        elif outcome == "upgraded":
            text = "%s %s -> %s" % (verb, before or "(unknown)", after)
        elif outcome == "removed":
            text = "%s %s" % (verb, before or "")
        else:
            text = "unchanged%s" % ((" " + before) if before else "")
        if host.get("retries"):
            text += ", after %d busy tries" % host["retries"]
        if host.get("restarted"):
            text += ", restarted"
        elif host.get("reboot_needed", run.get("reboot_needed")):
            text += ", needs a restart"
        return "%s: %s" % (name, text.strip())

    def v2_playbook_on_stats(self, stats):
        if not self.order:
            return
        # Beside a JSON stdout callback the summary goes to standard error, so that
        # standard output stays one JSON document.
        stderr = "json" in str(C.DEFAULT_STDOUT_CALLBACK)
        self._display.display("\nQUORVEX TOOLS SUMMARY " + "*" * 58, stderr=stderr)
        for name in self.order:
            self._display.display(self.line(name, self.hosts[name]), stderr=stderr)
