#!/usr/bin/python3
"""Writes D-Bus service files or bus policy files like those of a Debian host.

Usage: make_host.py service|policy DIRECTORY... COUNT PREFIX

Writes COUNT files, spread in turn over the DIRECTORYs, named PREFIX-N: for
"service", N.service activation files of about 150 bytes (Name, Exec, User,
SystemdService, as packaged daemons install them); for "policy", N.conf
policy files of about 1.5 KiB (a DOCTYPE, a root policy that owns and sends,
a default policy that sends and receives some interfaces, one with a group
and a comment), as packaged daemons install in /usr/share/dbus-1/system.d.
None of them names pilo.acme.Viewer, so a search for it reads all of them.
"""

import os
import sys

SERVICE = """[D-BUS Service]
Name=pilo.host.Daemon{n}
Exec=/usr/libexec/pilo-host-daemon{n} --system
User=root
SystemdService=pilo-host-daemon{n}.service
"""

POLICY = """<?xml version="1.0" encoding="UTF-8"?> <!-- -*- XML -*- -->

<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>

  <!-- Only root can own the service -->
  <policy user="root">
    <allow own="pilo.host.Daemon{n}"/>
    <allow send_destination="pilo.host.Daemon{n}"/>
    <allow send_interface="pilo.host.Daemon{n}.Manager"/>
  </policy>

  <policy group="netdev">
    <allow send_destination="pilo.host.Daemon{n}"
           send_interface="pilo.host.Daemon{n}.Manager"
           send_member="Reload"/>
  </policy>

  <!-- Allow anyone to call the introspection and property methods -->
  <policy context="default">
    <deny send_destination="pilo.host.Daemon{n}"/>
    <allow send_destination="pilo.host.Daemon{n}"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="pilo.host.Daemon{n}"
           send_interface="org.freedesktop.DBus.Properties"
           send_member="Get"/>
    <allow send_destination="pilo.host.Daemon{n}"
           send_interface="org.freedesktop.DBus.Properties"
           send_member="GetAll"/>
    <allow send_destination="pilo.host.Daemon{n}"
           send_interface="pilo.host.Daemon{n}.Manager"
           send_member="GetStatus"/>
    <allow receive_sender="pilo.host.Daemon{n}"/>
  </policy>

</busconfig>
"""


def main(argv):
    if len(argv) < 5 or argv[1] not in ("service", "policy"):
        sys.exit(__doc__)
    kind, directories, count, prefix = argv[1], argv[2:-2], int(argv[-2]), argv[-1]
    template, suffix = (SERVICE, ".service") if kind == "service" else (POLICY, ".conf")
    for directory in directories:
        os.makedirs(directory, exist_ok=True)
    for n in range(count):
        directory = directories[n % len(directories)]
        with open(os.path.join(directory, f"{prefix}-{n:05d}{suffix}"), "w", encoding="utf-8") as f:
            f.write(template.format(n=n))


if __name__ == "__main__":
    main(sys.argv)
