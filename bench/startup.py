#!/usr/bin/env python3
"""Start-up time, memory and instruction count of Quillora against two plain
Qt programs, to the first paint of the whole window.

The references: "bare", a window with one label (startup_reference), the
floor for any Qt window that shows Chinese; and "form", the same ten
controls with the same texts, places and fonts built straight with Qt
Widgets (startup_form_reference), so what Quillora needs beyond it is the
cost of its own layers rather than of what the window has to show.

Starts its own Xvfb with openbox as window manager (as on a desktop, the
window is reparented into a frame and placed by the manager), then launches
the program and the references in turn, each round in another order (every
order of the three once in six rounds; with one reference ABBA), and for
each launch records, from just before the process is spawned:

  * "mapped": the X server's MapNotify for the window (its frame) - the window
    exists on screen but nothing need be drawn in it yet;
  * "first drawing": the first rectangle drawn into the window;
  * "painted": the moment every pixel of the window has been drawn at least
    once (DAMAGE events, one per rectangle drawn, added up) - the headline
    figure, since work deferred past the map shows up only here;
  * RSS and PSS (/proc/<pid>/smaps_rollup) and CPU time at "painted", and RSS
    and PSS again once the program has sat idle for a second ("ready").

Each round gives one ratio per figure for each pair (program/bare,
program/form, form/bare), taken seconds apart on the same machine state; the
medians, quartiles and range of those ratios are printed, not a ratio of
medians.

Wall time on a shared machine wanders, so each program is then also run once
under callgrind, which counts the instructions executed (all threads
together) until the end of the window's first backing-store flush
(--dump-after=QBackingStore::flush). All three are Qt Widgets programs
that reach the screen through that very function, so the cut sits at the
same point of the same code in each, inside the process, whatever the
script's own timing. Callgrind dumps again after every later flush and once
more when the program is stopped, `--idle` seconds after the window was
painted whole; the sum of all is the count "to ready", which includes any
repaint after a late resize. The timed launches show whether the first
drawing covered the window (a note says how often it did not).

Run: cmake --build --preset release --target bench_startup, or
  bench/startup.py --program build-release/src/app/quillora \\
      --reference build-release/bench/startup_reference \\
      --form-reference build-release/bench/startup_form_reference
Installs valgrind (apt-get, through sudo when not root) when it is missing.
Every wait has a deadline; Xvfb, openbox and the programs are stopped on the
way out.
"""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from xproto import (  # noqa: E402
    BenchError, XConnection, cpu_ms, ensure_packages, memory_kib, now_ns, program_environment,
    start_window_manager, start_xvfb, stop, wait_for_paint)

PROGRAM_TITLE = "Quillora"
REFERENCE_TITLE = "Quillora startup reference"
FORM_REFERENCE_TITLE = "Quillora form reference"
FLUSH_FUNCTION = "QBackingStore::flush*"

# One launch's figures, in this order.
FIELDS = ("mapped ms", "first drawing ms", "painted ms", "RSS KiB", "PSS KiB", "CPU ms",
          "ready RSS KiB", "ready PSS KiB")


def memory_now(pid):
    memory = memory_kib(pid)
    if memory is None:
        raise BenchError("process %d exited while it was being measured" % pid)
    return memory


def launch(x, executable, title, env, timeout, idle, log):
    """One timed launch: the FIELDS of it."""
    x.drain()
    log.seek(0)
    log.truncate()
    started = now_ns()
    process = subprocess.Popen([executable], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log)
    try:
        at_paint = {}

        def on_painted():
            at_paint["memory"] = memory_now(process.pid)
            at_paint["cpu"] = cpu_ms(process.pid)

        *times, _ = wait_for_paint(x, process, title, started, time.monotonic() + timeout, log,
                                   on_painted)
        # Memory of the program sitting ready for input; a fixed wait is the
        # point here, not a synchronisation.
        time.sleep(idle)
        ready = memory_now(process.pid)
        return [t / 1e6 for t in times] + [*at_paint["memory"], at_paint["cpu"], *ready]
    finally:
        stop(process)


def count_instructions(x, executable, title, env, timeout, idle, out_dir, log):
    """Instructions under callgrind: (to the end of the first backing-store
    flush, to ready: everything until the program is stopped `idle` seconds
    after its window was painted whole)."""
    x.drain()
    log.seek(0)
    log.truncate()
    command = ["valgrind", "--tool=callgrind", "--dump-after=" + FLUSH_FUNCTION,
               "--callgrind-out-file=" + os.path.join(out_dir, "callgrind.out.%p"), executable]
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log)
    deadline = time.monotonic() + timeout
    dumps = os.path.join(out_dir, "callgrind.out.%d" % process.pid)
    try:
        wait_for_paint(x, process, title, now_ns(), deadline, log)
        # As in the timed launches, a second of idling; under callgrind the
        # program runs far slower, but an idle program does next to nothing.
        time.sleep(idle)
    finally:
        # Callgrind writes the last part as the program is stopped.
        stop(process, grace=30.0)
    first = read_totals(dumps + ".1")
    if first is None:
        raise BenchError("no dump after %s" % FLUSH_FUNCTION)
    parts = [read_totals(dumps)] + [read_totals(path) for path in glob.glob(dumps + ".*")]
    if None in parts:
        raise BenchError("a callgrind dump is missing or incomplete")
    return first, sum(parts)


def read_totals(path):
    """The instruction total of a finished callgrind dump, or None."""
    try:
        with open(path) as dump:
            for line in dump:
                if line.startswith("totals:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def spread(values):
    """median, lower and upper quartile, min, max"""
    ordered = sorted(values)
    if len(ordered) >= 2:
        low, _, high = statistics.quantiles(ordered, n=4, method="inclusive")
    else:
        low = high = ordered[0]
    return statistics.median(ordered), low, high, ordered[0], ordered[-1]


def round_order(names, round_):
    """The launch order of a round: each rotation of `names`, forwards and
    then backwards, so over 2 * len(names) rounds every subject is launched
    in every place equally often (with two subjects: AB BA BA AB)."""
    turn = round_ % len(names)
    order = names[turn:] + names[:turn]
    return order[::-1] if (round_ // len(names)) % 2 else order


def ratio_cell(values):
    return "%.2fx %.2f-%.2f [%.2f-%.2f]" % spread(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the quillora executable")
    parser.add_argument("--reference", required=True, help="the startup_reference executable")
    parser.add_argument("--form-reference",
                        help="the startup_form_reference executable (left out: no \"form\")")
    parser.add_argument("--program-title", default=PROGRAM_TITLE)
    parser.add_argument("--reference-title", default=REFERENCE_TITLE,
                        help="title of the bare reference's window (give Quillora to compare "
                             "two builds of quillora)")
    parser.add_argument("--form-reference-title", default=FORM_REFERENCE_TITLE)
    parser.add_argument("--rounds", type=int, default=15, help="measured rounds (one launch each)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured rounds first (they load the libraries into the page "
                             "cache)")
    parser.add_argument("--idle", type=float, default=1.0,
                        help="seconds after the paint at which the ready memory is read")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds per launch")
    parser.add_argument("--callgrind-timeout", type=float, default=300.0,
                        help="seconds per launch under callgrind")
    parser.add_argument("--no-callgrind", action="store_true", help="skip the instruction counts")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the callgrind dumps in DIR (for callgrind_annotate)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")

    subjects = {"quillora": (args.program, args.program_title),
                "bare": (args.reference, args.reference_title)}
    if args.form_reference:
        subjects["form"] = (args.form_reference, args.form_reference_title)
    # (numerator, denominator) of the ratios printed, each taken per round.
    pairs = [("quillora", "bare")]
    if "form" in subjects:
        pairs += [("quillora", "form"), ("form", "bare")]

    budget = (60 + (args.rounds + args.warmup) * len(subjects) * (args.timeout + args.idle + 5) +
              (0 if args.no_callgrind else len(subjects) * (args.callgrind_timeout + 15)))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("benchmark overran %d s" % budget))
    signal.alarm(int(budget))

    server = manager = x = None
    out_dir = None
    try:
        ensure_packages(["xvfb", "openbox"] + ([] if args.no_callgrind else ["valgrind"]))
        server, display = start_xvfb(time.monotonic() + 10)
        x = XConnection(display, time.monotonic() + 10)
        env = program_environment(display)
        manager = start_window_manager(x, env, time.monotonic() + 10)
        x.watch_root()

        runs = {name: [] for name in subjects}
        with tempfile.TemporaryFile() as log:
            for round_ in range(args.warmup + args.rounds):
                for name in round_order(list(subjects), round_):
                    executable, title = subjects[name]
                    try:
                        figures = launch(x, executable, title, env, args.timeout, args.idle, log)
                    except BenchError as error:
                        raise BenchError("%s: %s" % (executable, error))
                    if round_ >= args.warmup:
                        runs[name].append(figures)

            counts = {}
            if not args.no_callgrind:
                out_dir = args.keep or tempfile.mkdtemp(prefix="quillora-callgrind-")
                os.makedirs(out_dir, exist_ok=True)
                for name in subjects:
                    executable, title = subjects[name]
                    try:
                        counts[name] = count_instructions(x, executable, title, env,
                                                          args.callgrind_timeout, args.idle,
                                                          out_dir, log)
                    except BenchError as error:
                        raise BenchError("%s under callgrind: %s" % (executable, error))

        print("Xvfb :%d with openbox; %d rounds (+%d warm-up), launch order turned each round; "
              "ready = %.1f s after the paint" % (display, args.rounds, args.warmup, args.idle))
        for name in subjects:
            print("  %-9s %s" % (name, subjects[name][0]))
        print("%-9s %-17s %9s %9s %9s %9s %9s" % ("", "", "median", "q1", "q3", "min", "max"))
        for name in subjects:
            for i, field in enumerate(FIELDS):
                values = [run[i] for run in runs[name]]
                if "KiB" in field:
                    values = [v / 1024 for v in values]
                    field = field.replace("KiB", "MiB")
                print("%-9s %-17s %9.1f %9.1f %9.1f %9.1f %9.1f" % (name, field, *spread(values)))
        print("ratios, per round: median quartiles [range]")
        print(("  %-17s" % "" + "".join("  %-27s" % ("%s/%s" % pair) for pair in pairs)).rstrip())
        for i, field in enumerate(FIELDS):
            label = field.replace(" KiB", "").replace(" ms", "")
            cells = [ratio_cell([a[i] / b[i] for a, b in zip(runs[top], runs[bottom])])
                     for top, bottom in pairs]
            print(("  %-17s" % label + "".join("  %-27s" % cell for cell in cells)).rstrip())
        for name in subjects:
            split = sum(1 for run in runs[name] if run[2] - run[1] > 1.0)
            if split:
                print("note: in %d of %d launches %s's window was painted whole only after "
                      "its first drawing (resized or drawn in parts)" % (
                          split, len(runs[name]), name))
        if counts:
            print("instructions under callgrind (all threads), one launch each:")
            print("  %-30s" % "" + "".join("%15s" % name for name in subjects) +
                  "".join("%16s" % ("%s/%s" % pair) for pair in pairs))
            for label, at in (("to the end of the first flush", 0), ("to ready", 1)):
                print("  %-30s" % label +
                      "".join("%15s" % "{:,}".format(counts[name][at]) for name in subjects) +
                      "".join("%15.2fx" % (counts[top][at] / counts[bottom][at])
                              for top, bottom in pairs))
            print("  dumps: %s (callgrind_annotate --inclusive=yes <dump>.1)" % (
                out_dir if args.keep else "removed; keep them with --keep DIR"))
        return 0
    except BenchError as error:
        print("startup benchmark: %s" % error, file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        if x is not None:
            x.close()
        stop(manager)
        stop(server)
        if out_dir is not None and not args.keep:
            shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
