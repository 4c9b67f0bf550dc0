#!/usr/bin/env python3
"""Start-up time, memory and instruction count of Quillora against a bare Qt
window, to the first paint of the whole window.

Starts its own Xvfb with openbox as window manager (as on a desktop, the
window is reparented into a frame and placed by the manager), then launches
the program and the reference in turn, ABBA order (QR RQ QR ...), and for each
launch records, from just before the process is spawned:

  * "mapped": the X server's MapNotify for the window (its frame) - the window
    exists on screen but nothing need be drawn in it yet;
  * "first drawing": the first rectangle drawn into the window;
  * "painted": the moment every pixel of the window has been drawn at least
    once (DAMAGE events, one per rectangle drawn, added up) - the headline
    figure, since work deferred past the map shows up only here;
  * RSS and PSS (/proc/<pid>/smaps_rollup) and CPU time at "painted", and RSS
    and PSS again once the program has sat idle for a second ("ready").

Each round gives one ratio program/reference per figure, both taken minutes
apart at most on the same machine state; the medians, quartiles and range of
those ratios are printed, not a ratio of medians.

Wall time on a shared machine wanders, so each program is then also run once
under callgrind, which counts the instructions executed (all threads
together) until the end of the window's first backing-store flush
(--dump-after=QBackingStore::flush). Both programs are Qt Widgets programs
that reach the screen through that very function, so the cut sits at the
same point of the same code in both, inside the process, whatever the
script's own timing. Callgrind dumps again after every later flush and once
more when the program is stopped, `--idle` seconds after the window was
painted whole; the sum of all is the count "to ready", which includes any
repaint after a late resize. The timed launches show whether the first
drawing covered the window (a note says how often it did not).

Run: cmake --build build-rel --target bench_startup, or
  bench/startup.py --program build-rel/src/app/quillora \\
                   --reference build-rel/bench/startup_reference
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the quillora executable")
    parser.add_argument("--reference", required=True, help="the startup_reference executable")
    parser.add_argument("--program-title", default=PROGRAM_TITLE)
    parser.add_argument("--reference-title", default=REFERENCE_TITLE,
                        help="title of the reference's window (give Quillora to compare two "
                             "builds of quillora)")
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

    budget = (60 + (args.rounds + args.warmup) * 2 * (args.timeout + args.idle + 5) +
              (0 if args.no_callgrind else 2 * (args.callgrind_timeout + 15)))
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

        subjects = {"quillora": (args.program, args.program_title),
                    "reference": (args.reference, args.reference_title)}
        runs = {name: [] for name in subjects}
        with tempfile.TemporaryFile() as log:
            for round_ in range(args.warmup + args.rounds):
                order = ["quillora", "reference"] if round_ % 2 == 0 else ["reference", "quillora"]
                for name in order:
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

        print("Xvfb :%d with openbox; %d rounds (+%d warm-up), ABBA order; ready = %.1f s "
              "after the paint" % (display, args.rounds, args.warmup, args.idle))
        print("%-9s %-17s %9s %9s %9s %9s %9s" % ("", "", "median", "q1", "q3", "min", "max"))
        for name in subjects:
            for i, field in enumerate(FIELDS):
                values = [run[i] for run in runs[name]]
                if "KiB" in field:
                    values = [v / 1024 for v in values]
                    field = field.replace("KiB", "MiB")
                print("%-9s %-17s %9.1f %9.1f %9.1f %9.1f %9.1f" % (name, field, *spread(values)))
        print("ratio quillora/reference, per round:")
        for i, field in enumerate(FIELDS):
            ratios = [q[i] / r[i] for q, r in zip(runs["quillora"], runs["reference"])]
            label = field.replace(" KiB", "").replace(" ms", "")
            print("  %-17s median %.2fx  quartiles %.2f-%.2f  range %.2f-%.2f" % (
                label, *spread(ratios)))
        for name in subjects:
            split = sum(1 for run in runs[name] if run[2] - run[1] > 1.0)
            if split:
                print("note: in %d of %d launches %s's window was painted whole only after "
                      "its first drawing (resized or drawn in parts)" % (
                          split, len(runs[name]), name))
        if counts:
            print("instructions under callgrind (all threads), one launch each:")
            for label, at in (("to the end of the first flush", 0), ("to ready", 1)):
                print("  %-30s quillora %13s  reference %13s  ratio %.2fx" % (
                    label, "{:,}".format(counts["quillora"][at]),
                    "{:,}".format(counts["reference"][at]),
                    counts["quillora"][at] / counts["reference"][at]))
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
