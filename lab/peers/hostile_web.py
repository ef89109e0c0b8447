#!/usr/bin/python3
"""A plain HTTP server that misbehaves on purpose.

It stands in for the diagnosis server's port 80 (or any HTTP port) and
answers every request in one of the ways a broken or hostile server, or a
device on the path that interferes, can answer:

  drip              a valid response (header and an endless body), one byte
                    a second from its first byte, as a server throttled to
                    a crawl or a tarpit
  drip-body         the header at once, then an endless body one byte a
                    second
  endless-header    header lines ("X-Filler-N: ...") without end, never the
                    empty line that ends the header
  huge-header-line  one header line of 1 MB (--line-bytes), then the rest of
                    a valid response
  binary-header     binary garbage with NUL bytes instead of a header, without
                    end (another protocol's server on this port)
  binary-body       a valid header, then a body of binary garbage with NUL
                    bytes, larger than a client will read (--body-bytes)
  close-mid-header  the status line and half a header line, then the
                    connection closed (--reset: closed with a TCP reset)
  bare-lf           a complete answer whose lines end in a bare LF instead
                    of CR LF, then the connection closed, as a hand-written
                    server or script
  silent            not a byte of an answer: the connection stays open until
                    the client gives up, as a server that hangs after
                    accepting

Every connection is served on its own thread after its request (up to the
empty line) has been read, so that closing never loses unread request bytes
into a reset. The server survives whatever the client does (resets, early
closes); each event is one line on stdout.
"""
import argparse
import random
import socket
import struct
import time

from peerlib import hold, log, run, serve_tcp_forever

STATUS_AND_HEADER = (b"HTTP/1.0 200 OK\r\n"
                     b"Content-Type: text/html\r\n"
                     b"Server: hostile-web\r\n")



def read_request(conn):
    """Reads the request up to its empty line (8 KB at most)."""
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 8192:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def drip(conn, data, interval):
    """Sends data one byte per interval; returns the number of bytes sent."""
    sent = 0
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        sent += 1
        time.sleep(interval)
    return sent


def endless_body():
    n = 0
    while True:
        n += 1
        yield b"<p>line %d of a page that never ends</p>\n" % n


def garbage(rng, size):
    """Binary bytes with NULs, never a CR (so never an empty header line);
    every line starts with a NUL, so its text is empty up to its length."""
    out = bytearray(rng.randbytes(size))
    for i, b in enumerate(out):
        if b == 0x0D:
            out[i] = 0x00
        if b == 0x0A and i + 1 < size:
            out[i + 1] = 0x00
    out[0] = 0x00
    return bytes(out)


def serve(conn, peer, args):
    name = "%s:%d" % peer
    sent = 0
    try:
        conn.settimeout(args.client_timeout)
        request = read_request(conn)
        first = request.split(b"\r\n", 1)[0].decode("latin-1")
        log("%s request %r (%d bytes)" % (name, first, len(request)))
        conn.settimeout(None)
        mode = args.mode
        rng = random.Random(args.seed)
        if mode == "drip":
            data = STATUS_AND_HEADER + b"\r\n"
            sent += drip(conn, data, args.interval)
            log("%s header dripped (%d bytes), body follows" % (name, sent))
            for chunk in endless_body():
                sent += drip(conn, chunk, args.interval)
        elif mode == "drip-body":
            conn.sendall(STATUS_AND_HEADER + b"\r\n")
            log("%s header sent, body drips" % name)
            for chunk in endless_body():
                sent += drip(conn, chunk, args.interval)
        elif mode == "endless-header":
            conn.sendall(STATUS_AND_HEADER)
            n = 0
            while True:
                lines = b"".join(b"X-Filler-%d: %s\r\n" % (n + i, b"f" * 40)
                                 for i in range(args.burst))
                conn.sendall(lines)
                n += args.burst
                sent += len(lines)
                if n % (args.burst * 100) == 0:
                    log("%s %d header lines sent (%d bytes)" % (name, n, sent))
                time.sleep(args.burst / args.lines_per_second)
        elif mode == "huge-header-line":
            conn.sendall(STATUS_AND_HEADER)
            line = b"X-Huge: " + b"h" * args.line_bytes + b"\r\n"
            view = memoryview(line)
            for off in range(0, len(line), 65536):
                conn.sendall(view[off:off + 65536])
                sent += len(view[off:off + 65536])
            log("%s huge header line sent (%d bytes)" % (name, sent))
            conn.sendall(b"\r\n<html><body>after the huge line</body></html>\n")
            conn.shutdown(socket.SHUT_WR)
            log("%s response complete" % name)
            hold(conn, name, args.client_timeout)
            return
        elif mode == "binary-header":
            while True:
                chunk = garbage(rng, args.burst * 64)
                conn.sendall(chunk)
                sent += len(chunk)
                if sent % (len(chunk) * 100) == 0:
                    log("%s %d garbage bytes sent" % (name, sent))
                time.sleep(args.burst / args.lines_per_second)
        elif mode == "binary-body":
            conn.sendall(STATUS_AND_HEADER + b"\r\n")
            body = b"\x00\x01\x02bin\x00" + garbage(rng, args.body_bytes)
            view = memoryview(body)
            for off in range(0, len(body), 4096):
                conn.sendall(view[off:off + 4096])
                sent += len(view[off:off + 4096])
            conn.shutdown(socket.SHUT_WR)
            log("%s binary body sent (%d bytes)" % (name, sent))
            hold(conn, name, args.client_timeout)
            return
        elif mode == "bare-lf":
            answer = (STATUS_AND_HEADER.replace(b"\r\n", b"\n") + b"\n"
                      + b"<html><body>bare line feeds</body></html>\n")
            conn.sendall(answer)
            log("%s answer with bare LFs sent (%d bytes), closes" % (name, len(answer)))
        elif mode == "silent":
            log("%s says nothing" % name)
            hold(conn, name, args.client_timeout)
            return
        elif mode == "close-mid-header":
            part = STATUS_AND_HEADER + b"X-Half-A-Li"
            conn.sendall(part)
            time.sleep(0.2)  # the client gets the bytes before the close
            if args.reset:
                # A linger time of 0 makes the close a reset.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                log("%s resets after %d bytes" % (name, len(part)))
            else:
                log("%s closes after %d bytes" % (name, len(part)))
        conn.close()
    except OSError as e:
        log("%s client gone after %d bytes: %s" % (name, sent, e))
    finally:
        try:
            conn.close()
        except OSError:
            pass



def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["drip", "drip-body", "endless-header", "huge-header-line",
                                     "binary-header", "binary-body", "close-mid-header", "bare-lf",
                                     "silent"])
    ap.add_argument("--listen", required=True, metavar="ADDR:PORT")
    ap.add_argument("--interval", type=float, default=1.0, help="seconds between dripped bytes")
    ap.add_argument("--lines-per-second", type=float, default=2000.0,
                    help="pace of endless header lines (and garbage blocks)")
    ap.add_argument("--burst", type=int, default=50, help="lines sent at once")
    ap.add_argument("--line-bytes", type=int, default=1 << 20, help="size of the huge line")
    ap.add_argument("--body-bytes", type=int, default=100000, help="size of the binary body")
    ap.add_argument("--reset", action="store_true", help="close-mid-header: close with a reset")
    ap.add_argument("--seed", type=int, default=14, help="seed of the garbage")
    ap.add_argument("--client-timeout", type=float, default=120.0,
                    help="how long to wait for a silent client")
    args = ap.parse_args()

    serve_tcp_forever(args.listen, args.mode, lambda conn, peer: serve(conn, peer, args))


if __name__ == "__main__":
    run(main)
