"""What the start-up and query benchmarks share: a private Xvfb with openbox,
and just enough of the X11 protocol (spoken over a plain socket, no modules
to install) to watch top-level windows being created, mapped and drawn into,
to read their titles and to click into them through XTEST.

Drawing is watched with the DAMAGE extension at its finest level, one event
per rectangle drawn, so a benchmark can tell both when something was first
drawn into a window and when every pixel of it has been drawn.
"""

import os
import select
import shutil
import socket
import struct
import subprocess
import time

CREATE_NOTIFY = 16
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 0x80000
CW_EVENT_MASK = 0x800
ATOM_WM_NAME = 39
ANY_PROPERTY_TYPE = 0
DAMAGE_REPORT_RAW_RECTANGLES = 0
BUTTON_PRESS = 4
BUTTON_RELEASE = 5
MOTION_NOTIFY = 6


class BenchError(Exception):
    pass


def now_ns():
    """The clock every benchmark process stamps events with, so times taken
    in different processes (the rate server's) compare directly."""
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def pad4(n):
    return (n + 3) & ~3


def ensure_packages(packages):
    """Installs the Debian packages of `packages` that are missing, through
    sudo when not root."""
    missing = []
    for package in packages:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if "install ok installed" not in result.stdout:
            missing.append(package)
    if not missing:
        return
    print("installing %s" % " ".join(missing), flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for command in (["apt-get", "update", "-q"],
                    ["apt-get", "install", "-y", "-q", "--no-install-recommends", *missing]):
        if subprocess.run(sudo + command, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            raise BenchError("could not install %s" % " ".join(missing))


class Damage:
    """One DamageNotify: a rectangle drawn into a window, and the window's
    size at the time."""

    __slots__ = ("window", "x", "y", "width", "height", "window_width", "window_height")

    def __init__(self, packet):
        self.window = struct.unpack_from("<I", packet, 4)[0]
        self.x, self.y, self.width, self.height = struct.unpack_from("<hhHH", packet, 16)
        self.window_width, self.window_height = struct.unpack_from("<HH", packet, 28)

    def meets(self, left, top, right, bottom):
        """Whether the rectangle overlaps the half-open box given."""
        return (self.x < right and left < self.x + self.width and
                self.y < bottom and top < self.y + self.height)


class Coverage:
    """Which pixels of one window have been drawn since it was created."""

    def __init__(self):
        self.width = self.height = 0
        self.rows = []
        self.remaining = 0

    def add(self, damage):
        """Adds a drawn rectangle; True once every pixel has been drawn."""
        if (damage.window_width, damage.window_height) != (self.width, self.height):
            # Drawing before a resize says nothing about the final window.
            self.width, self.height = damage.window_width, damage.window_height
            self.rows = [bytearray(self.width) for _ in range(self.height)]
            self.remaining = self.width * self.height
        left, right = max(damage.x, 0), min(damage.x + damage.width, self.width)
        top, bottom = max(damage.y, 0), min(damage.y + damage.height, self.height)
        if left < right:
            span = b"\1" * (right - left)
            for y in range(top, bottom):
                row = self.rows[y]
                self.remaining -= (right - left) - row.count(1, left, right)
                row[left:right] = span
        return self.width > 0 and self.remaining == 0


class XConnection:
    def __init__(self, display, deadline):
        path = "/tmp/.X11-unix/X%d" % display
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise BenchError("cannot connect to X display :%d" % display)
                time.sleep(0.02)
        self.buffer = b""
        self.pending = b""  # fake input queued by fake_input
        self.sequence = 0
        self.events = []
        # Little-endian, protocol 11.0, no authorisation (an Xvfb started
        # without -auth accepts local clients).
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        header = self._read(8, deadline)
        body = self._read(struct.unpack_from("<H", header, 6)[0] * 4, deadline)
        if header[0] != 1:
            raise BenchError("X server refused the connection: %r" % body)
        vendor_length = struct.unpack_from("<H", body, 16)[0]
        formats = body[21]
        screen = 32 + pad4(vendor_length) + 8 * formats
        self.root = struct.unpack_from("<I", body, screen)[0]
        self.id_base, self.id_mask = struct.unpack_from("<II", body, 4)
        self.next_id = 1
        self.net_wm_name = self.intern_atom("_NET_WM_NAME", deadline)
        self.damage_opcode, self.damage_event = self._init_extension(
            b"DAMAGE", struct.pack("<BBHII", 0, 0, 3, 1, 1), deadline)
        self.xtest_opcode, _ = self._init_extension(
            b"XTEST", struct.pack("<BBHBxH", 0, 0, 2, 2, 2), deadline)

    def _init_extension(self, name, version_request, deadline):
        """(major opcode, first event) of an extension, after sending its
        version request (minor opcode 0), which DAMAGE needs before any other
        request."""
        request = struct.pack("<BxHHxx", 98, 2 + pad4(len(name)) // 4, len(name))
        request += name + b"\0" * (pad4(len(name)) - len(name))
        reply = self._reply(self._request(request), deadline)
        if not reply or not reply[8]:
            raise BenchError("the X server has no %s extension" % name.decode())
        opcode, first_event = reply[9], reply[10]
        self._reply(self._request(bytes([opcode]) + version_request[1:]), deadline)
        return opcode, first_event

    def close(self):
        self.sock.close()

    def _read(self, size, deadline):
        while len(self.buffer) < size:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError
            ready, _, _ = select.select([self.sock], [], [], remaining)
            if not ready:
                raise TimeoutError
            chunk = self.sock.recv(65536)
            if not chunk:
                raise BenchError("X server closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def _read_packet(self, deadline):
        packet = self._read(32, deadline)
        if packet[0] == 1:  # a reply may carry more than 32 bytes
            packet += self._read(struct.unpack_from("<I", packet, 4)[0] * 4, deadline)
        return packet

    def _request(self, data):
        # Queued fake input goes first: the server numbers requests in the
        # order they arrive.
        self.sock.sendall(self.pending + data)
        self.pending = b""
        self.sequence = (self.sequence + 1) & 0xFFFF
        return self.sequence

    def _reply(self, sequence, deadline):
        """The reply to a request, or None for an error (a window that went
        away). Events read meanwhile are kept for next_event."""
        while True:
            packet = self._read_packet(deadline)
            kind = packet[0]
            if kind in (0, 1) and struct.unpack_from("<H", packet, 2)[0] == sequence:
                return packet if kind == 1 else None
            if kind > 1:
                self.events.append((packet, now_ns()))

    def intern_atom(self, name, deadline):
        encoded = name.encode()
        request = struct.pack("<BBHHxx", 16, 0, 2 + pad4(len(encoded)) // 4, len(encoded))
        request += encoded + b"\0" * (pad4(len(encoded)) - len(encoded))
        reply = self._reply(self._request(request), deadline)
        return struct.unpack_from("<I", reply, 8)[0]

    def watch_root(self):
        """Asks for CreateNotify and MapNotify of every top-level window."""
        self._request(struct.pack("<BxHIII", 2, 4, self.root, CW_EVENT_MASK,
                                  SUBSTRUCTURE_NOTIFY_MASK))

    def watch_drawing(self, window):
        """Asks for a Damage event for every rectangle drawn into the window."""
        damage = self.id_base | (self.next_id & self.id_mask)
        self.next_id += 1
        self._request(struct.pack("<BBHIIBxxx", self.damage_opcode, 1, 4, damage, window,
                                  DAMAGE_REPORT_RAW_RECTANGLES))

    def is_damage(self, packet):
        return packet[0] & 0x7F == self.damage_event

    def property(self, window, atom, deadline):
        request = struct.pack("<BBHIIIII", 20, 0, 6, window, atom, ANY_PROPERTY_TYPE, 0, 256)
        reply = self._reply(self._request(request), deadline)
        if reply is None:
            return None
        fmt = reply[1]
        count = struct.unpack_from("<I", reply, 16)[0]
        return reply[32:32 + count * max(fmt, 8) // 8] if fmt else None

    def children(self, window, deadline):
        reply = self._reply(self._request(struct.pack("<BxHI", 15, 2, window)), deadline)
        if reply is None:
            return []
        count = struct.unpack_from("<H", reply, 16)[0]
        return list(struct.unpack_from("<%dI" % count, reply, 32))

    def title(self, window, deadline):
        for atom in (self.net_wm_name, ATOM_WM_NAME):
            value = self.property(window, atom, deadline)
            if value:
                return value.decode("utf-8", "replace")
        return None

    def titled_window(self, window, title, deadline, depth=3):
        """The window of that title among `window` and its descendants: with
        a window manager the mapped top-level is the frame, and the program's
        own window sits inside it."""
        if self.title(window, deadline) == title:
            return window
        if depth == 0:
            return None
        for child in self.children(window, deadline):
            found = self.titled_window(child, title, deadline, depth - 1)
            if found is not None:
                return found
        return None

    def root_position(self, window, x, y, deadline):
        """Where the window's point (x, y) lies on the screen."""
        reply = self._reply(self._request(struct.pack("<BxHIIhh", 40, 4, window, self.root,
                                                      x, y)), deadline)
        if reply is None:
            raise BenchError("window 0x%x went away" % window)
        return struct.unpack_from("<hh", reply, 12)

    def fake_input(self, kind, detail=0, x=0, y=0):
        """Queues one XTEST event (sent with the next flush)."""
        request = struct.pack("<BBHBBxxIIxxxxxxxxhhxxxxxxxB", self.xtest_opcode, 2, 9, kind,
                              detail, 0, self.root if kind == MOTION_NOTIFY else 0, x, y, 0)
        self.pending += request
        self.sequence = (self.sequence + 1) & 0xFFFF

    def flush(self):
        """Sends what fake_input queued, in one write."""
        if self.pending:
            self.sock.sendall(self.pending)
            self.pending = b""

    def sync(self, deadline):
        """Waits until the server has handled everything sent so far."""
        self.flush()
        self._reply(self._request(struct.pack("<BxH", 43, 1)), deadline)  # GetInputFocus

    def next_event(self, deadline):
        """The next event and the now_ns() at which it was read."""
        if self.events:
            return self.events.pop(0)
        packet = self._read_packet(deadline)
        return packet, now_ns()

    def poll_event(self):
        """The next event if one has arrived, else None; never waits."""
        if self.events:
            return self.events.pop(0)
        while select.select([self.sock], [], [], 0)[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise BenchError("X server closed the connection")
            self.buffer += chunk
        if len(self.buffer) >= 32:
            size = 32
            if self.buffer[0] == 1:
                size += struct.unpack_from("<I", self.buffer, 4)[0] * 4
            if len(self.buffer) >= size:
                packet, self.buffer = self.buffer[:size], self.buffer[size:]
                return packet, now_ns()
        return None

    def drain(self):
        """Drops whatever events have arrived so far."""
        self.events.clear()
        while select.select([self.sock], [], [], 0)[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise BenchError("X server closed the connection")
            self.buffer += chunk
        while len(self.buffer) >= 32:
            size = 32
            if self.buffer[0] == 1:
                size += struct.unpack_from("<I", self.buffer, 4)[0] * 4
            if len(self.buffer) < size:
                break
            self.buffer = self.buffer[size:]


def wait_for_paint(x, process, title, started, deadline, log, on_painted=None):
    """Follows the process's windows until the one titled `title` has been
    mapped and drawn all over. Returns (mapped ns, first drawing ns, painted
    ns), each from `started`, and the window; `on_painted` runs the moment the
    paint is seen. Output the process wrote to `log` goes into the error when
    it fails."""
    coverage = {}  # top-level window -> Coverage, from its creation on
    first_drawing = {}
    painted = {}
    mapped = None
    shown = None
    while True:
        try:
            # Short waits, so a program that dies early fails at once.
            packet, now = x.next_event(min(deadline, time.monotonic() + 0.2))
        except TimeoutError:
            if time.monotonic() < deadline and process.poll() is None:
                continue
            status = process.poll()
            log.seek(0)
            output = log.read().decode("utf-8", "replace").strip()
            raise BenchError("window titled %r not %s %s%s" % (
                title, "painted" if mapped else "shown",
                "in time" if status is None else "before the program exited with status %d"
                % status, "\n" + output[-2000:] if output else ""))
        code = packet[0] & 0x7F
        if code == CREATE_NOTIFY and not packet[22]:  # not override-redirect
            # Watched from its creation on, so no drawing slips past before
            # its map is matched.
            window = struct.unpack_from("<I", packet, 8)[0]
            coverage[window] = Coverage()
            x.watch_drawing(window)
        elif x.is_damage(packet):
            damage = Damage(packet)
            if damage.window not in coverage:
                continue
            first_drawing.setdefault(damage.window, now)
            if damage.window not in painted and coverage[damage.window].add(damage):
                painted[damage.window] = now
                if damage.window == shown and on_painted:
                    on_painted()
        elif code == MAP_NOTIFY and not packet[12] and mapped is None:
            frame = struct.unpack_from("<I", packet, 8)[0]
            window = x.titled_window(frame, title, deadline)
            if window is not None:
                mapped, shown = now, window
                if shown in painted and on_painted:
                    on_painted()
        if shown is not None and shown in painted:
            return (mapped - started, first_drawing[shown] - started, painted[shown] - started,
                    shown)


def start_xvfb(deadline):
    """An Xvfb on a free display; returns (process, display number)."""
    if shutil.which("Xvfb") is None:
        raise BenchError("Xvfb is not installed")
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    text = b""
    try:
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise BenchError("Xvfb did not report a display in time")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise BenchError("Xvfb exited before reporting a display")
            text += chunk
    except BaseException:
        stop(server)
        raise
    finally:
        os.close(read_end)
    return server, int(text.strip())


def start_window_manager(x, env, deadline):
    """openbox on the display, once it has announced itself."""
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    check = x.intern_atom("_NET_SUPPORTING_WM_CHECK", deadline)
    while not x.property(x.root, check, deadline):
        if manager.poll() is not None:
            raise BenchError("openbox exited at start")
        if time.monotonic() > deadline:
            stop(manager)
            raise BenchError("openbox did not come up in time")
        time.sleep(0.05)
    return manager


def program_environment(display):
    """The environment the measured programs run in: this one less anything
    that could change Qt's platform, style or locale, on the private display."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "WAYLAND", "LC_")) and
           k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    env.update(DISPLAY=":%d" % display, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    return env


def stop(process, grace=2.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=grace)


def memory_kib(pid):
    """(RSS, PSS) in KiB from /proc/<pid>/smaps_rollup, or None once the
    process is gone. PSS shares each shared page out among the processes
    mapping it, so libraries the X server or other programs also map count
    only in part."""
    values = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key] = int(rest.split()[0])
    except OSError:
        return None
    if "Rss" not in values or "Pss" not in values:
        return None
    return values["Rss"], values["Pss"]


def cpu_ms(pid):
    """CPU time the process's threads have used so far: less swayed by other
    load on the machine than the wall-clock time."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
    except OSError:
        pass
    return total / 1e6
