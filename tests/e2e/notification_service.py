#!/usr/bin/python3
"""A stand-in for the desktop's notification service, for the notices suite:
notification_service.py ADDRESS RECORD SECONDS claims
org.freedesktop.Notifications on the bus at ADDRESS, writes each Notify call
it gets to the file RECORD as one JSON line (a CloseNotification call as
{"close": ID}; Notify answers the IDs 1, 2, ...), prints "ready" once it owns the
name, and ends after SECONDS. Needs Debian's python3-dbus and python3-gi."""

import json
import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        call = {"app_name": str(app_name), "replaces_id": int(replaces_id),
                "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                "actions": [str(a) for a in actions],
                "hints": {str(k): (int(v) if isinstance(v, (dbus.Byte, int)) else str(v))
                          for k, v in hints.items()},
                "expire_timeout": int(timeout)}
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(call) + "\n")
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"close": int(notification_id)}) + "\n")

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return "razuviz-test", "razuviz", "1", "1.2"


def main():
    address, record, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (kept while we serve)
    service = Notifications(bus, record)  # noqa: F841
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
