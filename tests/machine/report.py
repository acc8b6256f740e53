#!/usr/bin/env python3
"""Prints the machine stage's table from the guest's rows and the host's QMP log; exits 1 unless
every scenario passed. The host's own evidence is added to the rows it concerns: for 3, each
entry's RTC wake (a WAKEUP the host did not send, in the 20 s before the entry) and its
re-suspend (a SUSPEND within 40 s after); for 4 and 5 the wake and no SUSPEND after it.

  report.py WORK_DIR
"""
import os
import sys


def load_rows(work):
    rows = {}
    for n in (1, 2):
        path = os.path.join(work, "results-%d" % n, "rows.tsv")
        if not os.path.exists(path):
            continue
        for line in open(path, encoding="utf-8", errors="replace"):
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4:
                rows[parts[0]] = parts[1:]
    return rows


def load_qmp(work):
    events, marks = [], {}
    path = os.path.join(work, "qmp-events.txt")
    if os.path.exists(path):
        for line in open(path):
            t, what = line.rstrip("\n").split(" ", 1)
            events.append((float(t), what))
            if what.startswith("mark "):
                words = what.split()
                marks[words[1]] = [float(w) for w in words[2:]]
                marks[words[1] + "@"] = float(t)  # when the guest said it
    return events, marks


def rtc_wake(events, lo, hi):
    """A WAKEUP in [lo, hi) that no host system_wakeup of the 5 s before explains."""
    for t, what in events:
        if what == "event WAKEUP" and lo <= t < hi:
            if not any(w.startswith("host system_wakeup") and t - 5 <= s <= t for s, w in events):
                return t
    return None


def suspend_in(events, lo, hi):
    for t, what in events:
        if what == "event SUSPEND" and lo < t <= hi:
            return t
    return None


def main():
    work = sys.argv[1]
    rows = load_rows(work)
    events, marks = load_qmp(work)
    host = {}
    if "s3" in marks:
        ok, said = True, []
        for e in marks["s3"]:
            w = rtc_wake(events, e - 20, e)
            s = suspend_in(events, e, e + 40)
            ok = ok and w is not None and s is not None
            said.append("woke %s, re-suspended %s" % (
                "%+.1f s" % (w - e) if w else "never",
                "%+.1f s" % (s - e) if s else "never"))
        host["3"] = (ok, "QMP: " + "; ".join(said))
    for key in ("4", "5"):
        name = "s" + key
        if name in marks:
            e = marks[name][0]
            w = rtc_wake(events, e - 20, e)
            # Up to the next scenario's word, whose own suspend is not this one's.
            later = [t for k, t in marks.items() if k.endswith("@") and t > marks[name + "@"]]
            s = suspend_in(events, e, min([e + 30] + later))
            host[key] = (w is not None and s is None, "QMP: woke %s, %s" % (
                "%+.1f s" % (w - e) if w else "never",
                "re-suspended %+.1f s" % (s - e) if s else "stayed awake"))
    watchdog = [t for t, w in events if w == "host system_wakeup watchdog"]

    print("| # | done | seen | result |")
    print("|---|---|---|---|")
    failed = False
    for n in map(str, range(1, 9)):
        done, seen, verdict = rows.get(n, ("(not run)", "no row from the guest", "FAIL"))
        if n in host:
            ok, said = host[n]
            seen = seen + "; " + said
            if not ok:
                verdict = "FAIL"
        failed = failed or verdict != "PASS"
        print("| %s | %s | %s | %s |" % (n, done, seen.replace("|", "/"), verdict))
    if watchdog:
        print("machine: the host woke a guest that stayed suspended too long (%d time(s))" % len(watchdog))
        failed = True
    if "s3" in marks:
        lo, hi = marks["s3"][0] - 80, marks["s3"][-1] + 40
        if "s4" in marks:
            hi = min(hi, marks["s4"][0] - 16)  # before the wake for scenario 4
        print("\nQMP events of scenario 3 (host time, UTC):")
        import time
        for t, what in events:
            if lo <= t <= hi and not what.startswith("mark"):
                print("  %s.%03d %s" % (time.strftime("%H:%M:%S", time.gmtime(t)), int(t * 1000) % 1000, what))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
