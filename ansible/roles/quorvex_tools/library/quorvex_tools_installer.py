#!/usr/bin/python
# -*- coding: utf-8 -*-
# The role's one module of its own: it looks at what the host has (the installed
# version, a restart still pending, whether the working folder can run programs) and
# runs the unattended installer, or in check mode tells what the run would do.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: quorvex_tools_installer
short_description: Probe for Quorvex Tools and run its unattended installer
description:
  - With I(mode=probe), reads the installed version of Quorvex Tools, whether a restart
    is still pending after an earlier run, and whether the working folder lies on a file
    system mounted noexec. Changes nothing.
  - With I(mode=run), runs the unattended installer of the unpacked release and reads its
    exit status. In check mode it runs nothing and reports what the run would do, with
    the version before and after as the diff.
options:
  mode:
    description: C(probe) or C(run).
    type: str
    choices: [probe, run]
    default: run
  state:
    description: C(present) installs or upgrades, C(absent) removes.
    type: str
    choices: [present, absent]
    default: present
  version:
    description: The version of the release to install.
    type: str
    required: true
  installer:
    description: The unpacked release's installer (needed with I(mode=run); with I(mode=probe) the probe tells whether it is there).
    type: path
  workdir:
    description: The working folder the release is unpacked in.
    type: path
  keep:
    description:
      - With I(mode=probe), the entries of I(workdir) that belong to this release; the
        probe lists the other C(quorvex-tools-*) entries as C(workdir_others).
    type: list
    elements: path
    default: []
  accept_x_restart:
    description: Let the installation go on while an X server runs.
    type: bool
    default: false
  install_packages:
    description: Install missing distribution packages (false fails the run naming them).
    type: bool
    default: true
  log:
    description: The installer's log.
    type: path
    default: /var/log/quorvex-tools-install.log
  log_lines:
    description: At most this many of this run's log lines are returned on failure.
    type: int
    default: 30
  tools_dir:
    description: Where the installed tools are.
    type: path
    default: /usr/lib/quorvex-tools
  restart_marker:
    description: The file that tells a later run that a restart is still pending (under /run, so a restart clears it).
    type: path
    default: /run/quorvex-tools-restart-needed
author: Quorvex Systems
"""

RETURN = r"""
quorvex_tools:
  description:
    - What the run did, or in check mode would do (outcome, reason, before, after, reboot_needed,
      predicted), read by the fleet summary.
  returned: always
  type: dict
"""

import os
import subprocess

from ansible.module_utils.basic import AnsibleModule

# What the installer's exit status means.
DONE = 0
RESTART = 3
NOTHING = 4
BUSY = 5

OUTCOME_OF_ACTION = {"install": "installed", "upgrade": "upgraded", "remove": "removed", "none": "unchanged"}


def installed_version(tools_dir):
    """(installed, version): version is '' when the tools carry no VERSION file."""
    if not os.path.lexists(os.path.join(tools_dir, "install")):
        return False, ""
    try:
        with open(os.path.join(tools_dir, "VERSION")) as f:
            return True, f.read().strip()
    except (IOError, OSError):
        return True, ""


def action_for(state, version, installed, before):
    if state == "absent":
        return "remove" if installed else "none"
    if not installed:
        return "install"
    return "none" if before == version else "upgrade"


def noexec(path):
    """Whether the nearest existing folder of path lies on a noexec file system."""
    probe = path
    while probe and not os.path.exists(probe):
        parent = os.path.dirname(probe)
        if parent == probe:
            break
        probe = parent
    try:
        return bool(os.statvfs(probe or "/").f_flag & getattr(os, "ST_NOEXEC", 8))
    except OSError:
        return False


def describe(version):
    return ("Quorvex Tools " + version + "\n") if version else "(no Quorvex Tools)\n"


def log_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def log_since(path, offset, count):
    """The last `count` lines the log gained since it was `offset` bytes long."""
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size < offset:
                offset = 0  # rotated or truncated meanwhile: all of it is this run's
            f.seek(offset)
            data = f.read()
    except (IOError, OSError):
        return []
    lines = data.decode("utf-8", "replace").splitlines()
    return lines[-count:] if count > 0 else []


def first_line(text, limit=160):
    for line in (text or "").splitlines():
        line = line.strip()
        if line:
            return line if len(line) <= limit else line[: limit - 3] + "..."
    return ""


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mode=dict(type="str", choices=["probe", "run"], default="run"),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            version=dict(type="str", required=True),
            installer=dict(type="path"),
            workdir=dict(type="path"),
            accept_x_restart=dict(type="bool", default=False),
            install_packages=dict(type="bool", default=True),
            log=dict(type="path", default="/var/log/quorvex-tools-install.log"),
            log_lines=dict(type="int", default=30),
            tools_dir=dict(type="path", default="/usr/lib/quorvex-tools"),
            restart_marker=dict(type="path", default="/run/quorvex-tools-restart-needed"),
            keep=dict(type="list", elements="path", default=[]),
        ),
        required_if=[("mode", "run", ["installer"])],
        supports_check_mode=True,
    )
    p = module.params
    installed, before = installed_version(p["tools_dir"])
    action = action_for(p["state"], p["version"], installed, before)
    after = "" if p["state"] == "absent" else p["version"]
    if action == "none":
        after = before
    facts = dict(
        outcome=OUTCOME_OF_ACTION[action], reason="", before=before, after=after,
        reboot_needed=os.path.exists(p["restart_marker"]), predicted=module.check_mode,
    )

    if p["mode"] == "probe":
        # Until the run itself reports, the host has only been looked at.
        if action != "none":
            facts.update(outcome="pending", pending=action)
        workdir = p["workdir"]
        exists = bool(workdir) and os.path.isdir(workdir)
        others = []
        if exists:
            keep = set(os.path.normpath(k) for k in p["keep"])
            others = sorted(os.path.join(workdir, n) for n in os.listdir(workdir)
                            if n.startswith("quorvex-tools-")
                            and os.path.normpath(os.path.join(workdir, n)) not in keep)
        module.exit_json(
            changed=False, installed=installed, version=before, action=action,
            reboot_needed=facts["reboot_needed"], quorvex_tools=facts,
            workdir_exists=exists, workdir_others=others,
            workdir_noexec=noexec(workdir) if workdir else False,
            unpacked=bool(p["installer"]) and os.path.isfile(p["installer"]),
        )

    diff = dict(before_header=p["tools_dir"], after_header=p["tools_dir"],
                before=describe(before), after=describe(after))
    if action == "none" or module.check_mode:
        module.exit_json(changed=action != "none", action=action, diff=diff, quorvex_tools=facts,
                         reboot_needed=facts["reboot_needed"],
                         msg="check mode: nothing run" if module.check_mode else "nothing to do")

    argv = [p["installer"], "--unattended"]
    if p["state"] == "absent":
        argv.append("--remove")
    if p["accept_x_restart"]:
        argv.append("--accept-x-restart")
    if not p["install_packages"] and p["state"] != "absent":
        argv.append("--no-packages")

    offset = log_size(p["log"])
    try:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, close_fds=True)
    except OSError as e:
        reason = "cannot start %s: %s" % (p["installer"], e.strerror)
        if noexec(p["installer"]):
            reason += " (its folder is on a file system mounted noexec)"
        facts.update(outcome="failed", reason=reason)
        module.fail_json(msg="The Quorvex Tools installer " + reason, cmd=argv, quorvex_tools=facts)
    out, err = proc.communicate()
    out = out.decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    rc = proc.returncode
    # The status is not called rc: Ansible takes any rc but 0 for a failure.
    result = dict(cmd=argv, status=rc, action=action)

    if rc in (DONE, RESTART, NOTHING):
        if rc == NOTHING:
            facts.update(outcome="unchanged", after=before)
            diff = None
        facts["reboot_needed"] = rc == RESTART or facts["reboot_needed"]
        if rc == RESTART:
            try:
                with open(p["restart_marker"], "w") as f:
                    f.write(p["version"] + "\n")
            except (IOError, OSError):
                pass
        elif p["state"] == "absent":
            facts["reboot_needed"] = False
        result.update(stdout=out, stderr=err)
        if diff:
            result["diff"] = diff
        module.exit_json(changed=rc != NOTHING, reboot_needed=facts["reboot_needed"], quorvex_tools=facts,
                         **result)

    # A failure's result stays short: the message, this run's log lines, the status.
    if rc == BUSY:
        reason = first_line(err) or "another installer or the package manager is running"
        facts.update(outcome="busy", reason="busy: " + reason)
        module.fail_json(msg="The Quorvex Tools installer is busy (status 5): " + reason,
                         quorvex_tools=facts, **result)
    reason = first_line(err) or "no message; see the log lines"
    facts.update(outcome="failed", reason="status %d: %s" % (rc, reason))
    module.fail_json(msg="The Quorvex Tools installer failed with status %d: %s" % (rc, err.strip() or reason),
                     log_lines=log_since(p["log"], offset, p["log_lines"]), quorvex_tools=facts, **result)


if __name__ == "__main__":
    main()
