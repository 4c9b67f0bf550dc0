#!/usr/bin/env python3
"""A stand-in for the rate service for bench/query.py, in a process of its
own: listens on 127.0.0.1 (port 0), takes requests the way an HTTP proxy does
(the program reaches it through http_proxy) and answers every GET at once with
a page holding the figure 688.5, keeping the connection open for the next one.

On stdout: "port <n>" once listening, then "request <ns> <request line>" for
each request, <ns> being CLOCK_MONOTONIC when the request line had arrived,
the clock the benchmark stamps its clicks with. It ends when stdin closes.

Bounds: a request head over 16 KiB, or more than 32 connections at once,
closes the connection; so does a connection that sends nothing for 60 s.
"""

import select
import socket
import sys
import time

BODY = b"<html><script>var num2 = numFormat(688.5);</script></html>"
RESPONSE = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
            b"Connection: keep-alive\r\n\r\n" % len(BODY)) + BODY
HEAD_LIMIT = 16 * 1024
CONNECTION_LIMIT = 32
IDLE_LIMIT = 60.0


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    clients = {}  # socket -> [buffer, request line logged, last activity]
    while True:
        ready, _, _ = select.select([sys.stdin, listener, *clients], [], [], 1.0)
        now = time.monotonic()
        for client in [c for c, state in clients.items() if now - state[2] > IDLE_LIMIT]:
            client.close()
            del clients[client]
        for source in ready:
            if source is sys.stdin:
                if not sys.stdin.buffer.read1(4096):
                    return
            elif source is listener:
                client, _ = listener.accept()
                if len(clients) >= CONNECTION_LIMIT:
                    client.close()
                    continue
                client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                clients[client] = [b"", False, now]
            else:
                serve(source, clients)


def serve(client, clients):
    try:
        chunk = client.recv(65536)
    except OSError:
        chunk = b""
    arrived = now_ns()
    state = clients[client]
    if not chunk:
        client.close()
        del clients[client]
        return
    state[0] += chunk
    state[2] = time.monotonic()
    while True:
        buffer = state[0]
        if not state[1] and b"\r\n" in buffer:
            line = buffer.split(b"\r\n", 1)[0].decode("latin-1")
            print("request %d %s" % (arrived, line), flush=True)
            state[1] = True
        end = buffer.find(b"\r\n\r\n")
        if end < 0:
            if len(buffer) > HEAD_LIMIT:
                client.close()
                del clients[client]
            return
        # GETs carry no body: the head is the whole request.
        state[0], state[1] = buffer[end + 4:], False
        try:
            client.sendall(RESPONSE)
        except OSError:
            client.close()
            del clients[client]
            return


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
