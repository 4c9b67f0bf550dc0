#!/usr/bin/env python3
"""Click-to-result time of the query button in the real program, clicked
through the X server, against a rate server in another process.

Starts its own Xvfb with openbox and the tests' rate page server as a program
(quillora_rate_server, built from tests/support; loopback, port 0), which the
program reaches as its HTTP proxy (http_proxy), so the request goes over a
real socket to a real process that answers at once. Then, several
times over, launches the built program, waits for its window to be painted
whole, moves the pointer onto 取查询结果 and clicks it a few times through
XTEST (a press and release from the X server, as a user's click is), each
click once the window has been quiet for a moment. For each click:

  * click -> request: from just before the click is sent to the moment the
    request line has arrived at the server (stamped there on the same
    monotonic clock);
  * click -> drawn: to the first drawing into the result box (a DAMAGE event
    on the window that meets the box) after that request arrived.

The first query of each launch is reported apart from the later ones: it
pays for whatever the program sets up on first use and has not set up once
its window was drawn. Each launch's first query is also divided by the
median of its own later ones, and these per-launch ratios are summarised:
a launch slowed down as a whole by other work on the machine then still
compares with itself.

Run: cmake --build --preset release --target bench_query, or
  bench/query.py --program build-release/src/app/quillora \
      --server build-release/tests/support/quillora_rate_server
"""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from xproto import (  # noqa: E402
    BUTTON_PRESS, BUTTON_RELEASE, MOTION_NOTIFY, BenchError, Damage, XConnection, ensure_packages,
    now_ns, program_environment, start_window_manager, start_xvfb, stop, wait_for_paint)

TITLE = "Quillora"
# Client coordinates in the fixed 255x245 window.
BUTTON_CENTRE = (172, 95)  # 取查询结果, x 133..211, y 85..105
RESULT_BOX = (13, 109, 233, 193)  # left, top, right, bottom (exclusive)
REQUEST_PATH = "/huilv/s?tn=baiduhuilv&wd="
QUIET_MS = 150  # no drawing for this long before a click


class RateServer:
    """The rate page server in a process of its own. On its stdout: "port <n>"
    once listening, then "request <ns> <request line>" for each request, <ns>
    being CLOCK_MONOTONIC when the request had arrived. It ends when its stdin
    closes."""

    def __init__(self, executable, deadline):
        self.process = subprocess.Popen([executable], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.buffer = b""
        self.requests = []  # (arrival ns, request line)
        line = self._line(deadline)
        if line is None or not line.startswith("port "):
            raise BenchError("rate server did not start: %r" % line)
        self.port = int(line.split()[1])

    def fileno(self):
        return self.process.stdout.fileno()

    def _line(self, deadline):
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self], [], [], remaining)[0]:
                return None
            chunk = os.read(self.fileno(), 65536)
            if not chunk:
                raise BenchError("rate server exited")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def read(self):
        """Takes in whatever the server has logged so far."""
        while select.select([self], [], [], 0)[0]:
            chunk = os.read(self.fileno(), 65536)
            if not chunk:
                raise BenchError("rate server exited")
            self.buffer += chunk
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            kind, arrived, request = line.decode("utf-8", "replace").split(" ", 2)
            if kind == "request":
                self.requests.append((int(arrived), request))

    def close(self):
        if self.process.stdin:
            self.process.stdin.close()
        stop(self.process)


def wait_quiet(x, window, deadline):
    """Waits until nothing has been drawn into the window for QUIET_MS (a
    blinking text cursor elsewhere in it may keep that from happening; the
    wait then ends at the deadline)."""
    last = now_ns()
    while time.monotonic() < deadline:
        event = x.poll_event()
        if event is None:
            quiet_for = (now_ns() - last) / 1e6
            if quiet_for >= QUIET_MS:
                return
            select.select([x.sock], [], [], (QUIET_MS - quiet_for) / 1000)
            continue
        packet, at = event
        if x.is_damage(packet) and Damage(packet).window == window:
            last = at


def click(x, server, window, deadline):
    """One click on the button: (click -> request ms, click -> drawn ms)."""
    server.read()
    seen = len(server.requests)
    drawn = []  # times the result box was drawn into since the click
    x.fake_input(BUTTON_PRESS, 1)
    x.fake_input(BUTTON_RELEASE, 1)
    clicked = now_ns()
    x.flush()
    while True:
        event = x.poll_event()
        if event is not None:
            packet, at = event
            if x.is_damage(packet):
                damage = Damage(packet)
                if damage.window == window and damage.meets(*RESULT_BOX):
                    drawn.append(at)
            continue
        server.read()
        if len(server.requests) > seen + 1:
            raise BenchError("one click sent %d requests" % (len(server.requests) - seen))
        if len(server.requests) == seen + 1:
            arrived, request = server.requests[seen]
            if REQUEST_PATH not in request:
                raise BenchError("unexpected request %r" % request)
            after = [at for at in drawn if at >= arrived]
            if after:
                return (arrived - clicked) / 1e6, (after[0] - clicked) / 1e6
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise BenchError("no %s within the time allowed" % (
                "result drawn" if len(server.requests) > seen else "request"))
        select.select([x.sock, server], [], [], min(remaining, 0.5))


def run_launch(x, server, executable, env, queries, timeout, log):
    """One launch of the program: [(click -> request, click -> drawn)] per query."""
    x.drain()
    log.seek(0)
    log.truncate()
    process = subprocess.Popen([executable], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log)
    try:
        *_, window = wait_for_paint(x, process, TITLE, now_ns(), time.monotonic() + timeout, log)
        results = []
        pointer = None
        for query in range(queries):
            # The program may still move or resize its window once the frame
            # is known, so the button is looked up again before each click.
            wait_quiet(x, window, time.monotonic() + 2.0)
            target = x.root_position(window, *BUTTON_CENTRE, time.monotonic() + timeout)
            if target != pointer:
                x.fake_input(MOTION_NOTIFY, 0, *target)
                x.flush()
                pointer = target
                wait_quiet(x, window, time.monotonic() + 2.0)  # the hover highlight
            if process.poll() is not None:
                raise BenchError("the program exited with status %d" % process.returncode)
            try:
                results.append(click(x, server, window, time.monotonic() + timeout))
            except BenchError as error:
                raise BenchError("query %d: %s" % (query + 1, error))
        return results
    finally:
        stop(process)


def summary(values):
    return "median %7.2f ms  min %7.2f  max %7.2f  (n=%d)" % (
        statistics.median(values), min(values), max(values), len(values))


def ratio_summary(ratios):
    if len(ratios) < 2:
        return "%.2fx (n=1)" % ratios[0]
    low, _, high = statistics.quantiles(ratios, n=4, method="inclusive")
    return "median %.2fx  quartiles %.2f-%.2f  range %.2f-%.2f  (n=%d)" % (
        statistics.median(ratios), low, high, min(ratios), max(ratios), len(ratios))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the quillora executable")
    parser.add_argument("--server", required=True,
                        help="the rate page server (quillora_rate_server in the build tree)")
    parser.add_argument("--launches", type=int, default=16)
    parser.add_argument("--queries", type=int, default=6, help="clicks per launch")
    parser.add_argument("--timeout", type=float, default=15.0,
                        help="seconds allowed for a start or a query")
    parser.add_argument("--pac", action="store_true",
                        help="name the server in a PAC file (http_proxy=pac+file://) rather "
                             "than directly: the proxy library then runs JavaScript")
    args = parser.parse_args()
    if args.launches < 1 or args.queries < 2:
        parser.error("needs at least one launch and two queries per launch")

    budget = 60 + args.launches * (args.timeout + args.queries * (args.timeout + 2.5) + 5)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("benchmark overran %d s" % budget))
    signal.alarm(int(budget))

    xvfb = manager = x = server = None
    try:
        ensure_packages(["xvfb", "openbox"])
        server = RateServer(args.server, time.monotonic() + 10)
        xvfb, display = start_xvfb(time.monotonic() + 10)
        x = XConnection(display, time.monotonic() + 10)
        env = program_environment(display)
        manager = start_window_manager(x, env, time.monotonic() + 10)
        env["http_proxy"] = "http://127.0.0.1:%d" % server.port
        if args.pac:
            pac = tempfile.NamedTemporaryFile("w", suffix=".pac")
            pac.write('function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:%d"; }\n'
                      % server.port)
            pac.flush()
            env["http_proxy"] = "pac+file://" + pac.name
        x.watch_root()

        first = {"request": [], "drawn": []}
        later = {"request": [], "drawn": []}
        ratios = {"request": [], "drawn": []}  # per launch: first / median of later
        with tempfile.TemporaryFile() as log:
            for launch in range(args.launches):
                try:
                    results = run_launch(x, server, args.program, env, args.queries,
                                         args.timeout, log)
                except BenchError as error:
                    raise BenchError("launch %d, %s" % (launch + 1, error))
                for i, (request, drawn) in enumerate(results):
                    into = first if i == 0 else later
                    into["request"].append(request)
                    into["drawn"].append(drawn)
                for column, key in ((0, "request"), (1, "drawn")):
                    ratios[key].append(results[0][column] / statistics.median(
                        result[column] for result in results[1:]))

        print("Xvfb :%d with openbox, rate server in its own process as http_proxy%s "
              "(keep-alive); %d launches x %d clicks through XTEST" % (
                  display, " through a PAC file" if args.pac else "", args.launches,
                  args.queries))
        for label, figures in (("first query", first), ("later queries", later)):
            print("%-13s click -> request  %s" % (label, summary(figures["request"])))
            print("%-13s click -> drawn    %s" % ("", summary(figures["drawn"])))
        print("first/later   click -> request  %s" % ratio_summary(ratios["request"]))
        print("(per launch)  click -> drawn    %s" % ratio_summary(ratios["drawn"]))
        return 0
    except BenchError as error:
        print("query benchmark: %s" % error, file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        if x is not None:
            x.close()
        stop(manager)
        stop(xvfb)
        if server is not None:
            server.close()


if __name__ == "__main__":
    sys.exit(main())
