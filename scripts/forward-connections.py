#!/usr/bin/env python3
"""Forwards connections, each to its own target, byte for byte both ways, until stopped.

Usage: forward-connections.py LISTEN=TARGET...
LISTEN and TARGET are each HOST:PORT (TCP) or a path (a Unix socket, made anew). Prints READY
once every LISTEN accepts connections.

scripts/guide-screenshots.sh runs the program in a network namespace of its own where a unit has
the address the guide's example gives (192.168.1.42): one copy inside that namespace turns its
TCP addresses into Unix sockets in a folder both namespaces see, another one outside turns those
back into the simulators' ports on 127.0.0.1. Each half of a connection is closed when the other
side ends its writing, so a peer sees the end exactly as it would without the forwarding.
"""
import asyncio
import os
import sys


def endpoint(text):
    if text.startswith("/"):
        return ("unix", text)
    host, _, port = text.rpartition(":")
    return ("tcp", (host, int(port)))


async def pump(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        writer.close()


async def serve(listen, target):
    async def connected(reader, writer):
        try:
            if target[0] == "unix":
                peer_reader, peer_writer = await asyncio.open_unix_connection(target[1])
            else:
                peer_reader, peer_writer = await asyncio.open_connection(*target[1])
        except OSError:
            writer.close()
            return
        await asyncio.gather(pump(reader, peer_writer), pump(peer_reader, writer))
        writer.close()
        peer_writer.close()

    if listen[0] == "unix":
        if os.path.exists(listen[1]):
            os.unlink(listen[1])
        return await asyncio.start_unix_server(connected, listen[1])
    return await asyncio.start_server(connected, *listen[1])


async def main(pairs):
    servers = [await serve(endpoint(a), endpoint(b)) for a, _, b in (p.partition("=") for p in pairs)]
    print("READY", flush=True)
    await asyncio.gather(*(server.serve_forever() for server in servers))


if __name__ == "__main__":
    if len(sys.argv) < 2 or not all("=" in a for a in sys.argv[1:]):
        sys.exit(__doc__)
    try:
        asyncio.run(main(sys.argv[1:]))
    except KeyboardInterrupt:
        pass
