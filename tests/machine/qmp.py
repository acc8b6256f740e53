#!/usr/bin/env python3
"""The host's side of a guest's power: records QEMU's SUSPEND and WAKEUP events with their times
and does what the guest asks of the host on its second serial port.

  qmp.py SOCKET SERIAL_FILE LOG_FILE

Each log line is "<unix seconds> <what>": "event SUSPEND", "event WAKEUP", "host system_wakeup
<why>", "host send-key <key>", "mark <text>". The guest's requests are lines on the serial port:
  @host mark TEXT                  a line in the log, to tell the scenarios apart
  @host wake-at SECONDS            wake the guest at that host time, if it is suspended then
  @host key                        a key on tty1 (ctrl-u: readline clears an empty line) now
A guest suspended longer than WATCHDOG_S is woken and the log says so: a wake that never came
fails its scenario instead of hanging the stage. Ends when QEMU closes the socket.
"""
import json
import os
import select
import socket
import sys
import time

WATCHDOG_S = 150


def main():
    sock_path, serial_path, log_path = sys.argv[1:4]
    deadline = time.time() + 60
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    while True:
        try:
            sock.connect(sock_path)
            break
        except OSError:
            if time.time() > deadline:
                sys.exit("qmp: cannot reach " + sock_path)
            time.sleep(0.1)
    log = open(log_path, "a", buffering=1)
    buf = b""
    serial_at = 0
    serial_rest = ""
    suspended_since = None
    wake_at = []
    key_due = []

    def say(t, what):
        log.write("%.3f %s\n" % (t, what))

    def command(name, arguments=None):
        msg = {"execute": name}
        if arguments:
            msg["arguments"] = arguments
        sock.sendall(json.dumps(msg).encode() + b"\n")

    def wake(why):
        say(time.time(), "host system_wakeup " + why)
        command("system_wakeup")

    command("qmp_capabilities")
    while True:
        ready, _, _ = select.select([sock], [], [], 0.2)
        if ready:
            data = sock.recv(65536)
            if not data:
                break
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                if not line.strip():
                    continue
                msg = json.loads(line)
                event = msg.get("event")
                if event not in ("SUSPEND", "WAKEUP"):
                    continue
                stamp = msg["timestamp"]
                t = stamp["seconds"] + stamp["microseconds"] / 1e6
                say(t, "event " + event)
                if event == "SUSPEND":
                    suspended_since = t
                else:
                    suspended_since = None
        try:
            with open(serial_path, "rb") as f:
                f.seek(serial_at)
                chunk = f.read()
                serial_at += len(chunk)
        except OSError:
            chunk = b""
        serial_rest += chunk.decode("utf-8", "replace")
        while "\n" in serial_rest:
            line, serial_rest = serial_rest.split("\n", 1)
            words = line.strip().split(" ", 2)
            if len(words) < 2 or words[0] != "@host":
                continue
            if words[1] == "key":
                key_due.append(time.time())
                continue
            if len(words) < 3:
                continue
            if words[1] == "mark":
                say(time.time(), "mark " + words[2])
            elif words[1] == "wake-at":
                wake_at.append(float(words[2]))
        now = time.time()
        for t in list(wake_at):
            if now >= t:
                wake_at.remove(t)
                if suspended_since is not None:
                    wake("asked")
        for t in list(key_due):
            if now >= t:
                key_due.remove(t)
                say(now, "host send-key ctrl-u")
                command("send-key", {"keys": [{"type": "qcode", "data": "ctrl"},
                                              {"type": "qcode", "data": "u"}]})
        if suspended_since is not None and now - suspended_since > WATCHDOG_S:
            suspended_since = None
            wake("watchdog")


if __name__ == "__main__":
    main()
