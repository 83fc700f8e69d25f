#!/usr/bin/env python3
"""A slow link on loopback: forwards TCP connections from a local port to
another at a fixed line rate and round-trip time, and cuts on command.

    link.py LISTEN_PORT TARGET_PORT RATE_MBIT RTT_MS STATS_FILE

Both directions share the model of one link each way: bytes are sent one
after another at the line rate (every connection in that direction queues
behind the others) and arrive half the round trip later. SIGUSR1 cuts the
link (every connection is reset, new ones are closed at once) until SIGUSR2.
STATS_FILE holds "down UP" (bytes delivered to the clients and to the
server), rewritten every 100 ms; the bytes of a connection reset by a cut
that had not arrived yet are not counted.
"""
import asyncio
import collections
import os
import signal
import sys
import time

CHUNK = 16384                 # read at a time from a socket
QUEUE_LIMIT = 4 << 20         # bytes in flight on one connection's direction at most


class Direction:
    """One way of the link: when it is next free, what it delivered."""

    def __init__(self, rate, delay):
        self.rate = rate      # bytes per second
        self.delay = delay    # seconds, one way
        self.free_at = 0.0
        self.delivered = 0

    def arrival(self, n):
        start = max(time.monotonic(), self.free_at)
        self.free_at = start + n / self.rate
        return self.free_at + self.delay


class Pipe:
    """One connection's bytes in one direction, delivered at their arrival."""

    def __init__(self, reader, writer, way):
        self.reader, self.writer, self.way = reader, writer, way
        self.queue = collections.deque()
        self.queued = 0
        self.ready = asyncio.Event()
        self.room = asyncio.Event()
        self.room.set()
        self.closed = False

    async def pump(self):
        try:
            while not self.closed:
                await self.room.wait()
                data = await self.reader.read(CHUNK)
                if not data:
                    break
                self.queue.append((self.way.arrival(len(data)), data))
                self.queued += len(data)
                if self.queued >= QUEUE_LIMIT:
                    self.room.clear()
                self.ready.set()
        except (ConnectionError, OSError):
            pass
        self.queue.append((None, None))
        self.ready.set()

    async def send(self):
        try:
            while True:
                while not self.queue:
                    self.ready.clear()
                    await self.ready.wait()
                at, data = self.queue.popleft()
                if data is None:
                    break
                wait = at - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if self.closed:
                    return
                self.writer.write(data)
                await self.writer.drain()
                self.way.delivered += len(data)
                self.queued -= len(data)
                if self.queued < QUEUE_LIMIT:
                    self.room.set()
            if self.writer.can_write_eof():
                self.writer.write_eof()
        except (ConnectionError, OSError):
            pass


class Link:
    def __init__(self, target, rate, delay):
        self.target = target
        self.down = Direction(rate, delay)
        self.up = Direction(rate, delay)
        self.cut = False
        self.conns = set()

    async def serve(self, creader, cwriter):
        if self.cut:
            cwriter.transport.abort()
            return
        try:
            sreader, swriter = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            cwriter.transport.abort()
            return
        conn = (cwriter, swriter, Pipe(creader, swriter, self.up), Pipe(sreader, cwriter, self.down))
        self.conns.add(conn)
        try:
            await asyncio.gather(conn[2].pump(), conn[2].send(), conn[3].pump(), conn[3].send())
        finally:
            self.conns.discard(conn)
            for w in (cwriter, swriter):
                w.transport.abort()

    def set_cut(self, on):
        self.cut = on
        if not on:
            return
        for cwriter, swriter, a, b in list(self.conns):
            a.closed = b.closed = True
            for w in (cwriter, swriter):
                w.transport.abort()
            for p in (a, b):
                p.queue.clear()
                p.queue.append((None, None))
                p.ready.set()
                p.room.set()
        # What was queued is lost with the connections: the link is free.
        self.down.free_at = self.up.free_at = 0.0


async def main():
    listen, target, mbit, rtt_ms, stats = sys.argv[1:6]
    link = Link(int(target), float(mbit) * 1e6 / 8, float(rtt_ms) / 2000)
    loop = asyncio.get_running_loop()
    # Connections still open when the link is stopped end with it, unsaid.
    loop.set_exception_handler(
        lambda lp, ctx: None if isinstance(ctx.get("exception"), asyncio.CancelledError)
        else lp.default_exception_handler(ctx))
    loop.add_signal_handler(signal.SIGUSR1, link.set_cut, True)
    loop.add_signal_handler(signal.SIGUSR2, link.set_cut, False)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    server = await asyncio.start_server(link.serve, "127.0.0.1", int(listen))

    def write_stats():
        with open(stats + ".new", "w") as f:
            f.write(f"{link.down.delivered} {link.up.delivered}\n")
        os.replace(stats + ".new", stats)

    async with server:
        while not stop.is_set():
            write_stats()
            try:
                await asyncio.wait_for(stop.wait(), 0.1)
            except asyncio.TimeoutError:
                pass
        write_stats()


if __name__ == "__main__":
    asyncio.run(main())
