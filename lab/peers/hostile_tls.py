#!/usr/bin/python3
"""A TLS server (port 443) that misbehaves on purpose.

It stands in for the diagnosis server's HTTPS port and treats every client
in one of the ways a broken or hostile server, or a device on the path, can:

  garbage         after the ClientHello, bytes that are not TLS at all (NULs
                  and binary noise) instead of a ServerHello, and then the
                  connection stays open: another protocol on the port, or a
                  middlebox that mangles the answer
  plain-http      after the ClientHello, a plain HTTP error answer, as a web
                  server whose port 443 speaks no TLS
  close           after the ClientHello, the connection closed in order, as
                  a server that refuses the client's offer without an alert
  stall           after the ClientHello, the start of a ServerHello (a
                  handshake record header and the first bytes of its body),
                  then silence: a server or path that stops mid-handshake
  drip            a real TLS 1.2 server; after the handshake it reads the
                  request and sends a valid answer (header, then a page that
                  never ends) one byte a second
  drip-handshake  a real TLS 1.2 server behind a relay that passes the
                  server's handshake bytes to the client one byte a second

The real server's certificate is made at start with openssl into --work
(the run's directory). Each connection is served on its own thread; the
server survives resets and early closes; each event is one line on stdout.
"""
import argparse
import os
import random
import socket
import ssl
import subprocess
import threading
import time

from peerlib import hold, log, parse_endpoint, run, serve_tcp_forever



def read_client_hello(conn):
    """Reads the first TLS record of the client (its ClientHello)."""
    data = b""
    while len(data) < 5:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    want = 5 + int.from_bytes(data[3:5], "big")
    while len(data) < want:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data



def make_certificate(work, subject):
    key = os.path.join(work, "hostile-tls.key")
    crt = os.path.join(work, "hostile-tls.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj", subject,
                    "-keyout", key, "-out", crt],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return crt, key


def tls12_context(crt, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(crt, key)
    return ctx


def endless_answer():
    yield (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nServer: hostile-tls\r\n\r\n")
    n = 0
    while True:
        n += 1
        yield b"<p>line %d of a page that never ends</p>\n" % n


def serve_raw(conn, name, args):
    hello = read_client_hello(conn)
    log("%s ClientHello-ish record of %d bytes" % (name, len(hello)))
    if args.mode == "garbage":
        rng = random.Random(args.seed)
        data = b"\x00\x00\x00\x00" + rng.randbytes(4092)
        conn.sendall(data)
        log("%s sent %d bytes of garbage, holding" % (name, len(data)))
    elif args.mode == "plain-http":
        conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n"
                     b"Connection: close\r\n\r\n<html><body>plain HTTP on 443</body></html>\n")
        log("%s sent a plain HTTP answer, holding" % name)
    elif args.mode == "close":
        log("%s closes" % name)
        return
    elif args.mode == "stall":
        # A handshake record of 74 bytes announced; 10 of them sent.
        data = b"\x16\x03\x03\x00\x4a" + b"\x02\x00\x00\x46\x03\x03" + b"\x5a" * 4
        conn.sendall(data)
        log("%s sent %d bytes of a ServerHello, then silence" % (name, len(data)))
    hold(conn, name, args.client_timeout)


def serve_drip(conn, name, args, ctx):
    conn.settimeout(args.client_timeout)
    tls = ctx.wrap_socket(conn, server_side=True)
    log("%s handshake done: %s %s" % (name, tls.version(), tls.cipher()[0]))
    request = b""
    while b"\r\n\r\n" not in request and len(request) < 8192:
        chunk = tls.recv(4096)
        if not chunk:
            break
        request += chunk
    log("%s request %r" % (name, request.split(b"\r\n", 1)[0].decode("latin-1")))
    sent = 0
    try:
        for chunk in endless_answer():
            for i in range(len(chunk)):
                tls.sendall(chunk[i:i + 1])
                sent += 1
                time.sleep(args.interval)
    finally:
        log("%s dripped %d bytes" % (name, sent))


def serve_drip_handshake(conn, name, args, backend):
    """Relays the client to the real server; the server's bytes trickle."""
    up = socket.create_connection(backend, timeout=args.client_timeout)

    def client_to_server():
        try:
            while True:
                data = conn.recv(4096)
                if not data:
                    break
                up.sendall(data)
        except OSError:
            pass
        finally:
            try:
                up.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    threading.Thread(target=client_to_server, daemon=True).start()
    sent = 0
    try:
        while True:
            data = up.recv(4096)
            if not data:
                break
            for i in range(len(data)):
                conn.sendall(data[i:i + 1])
                sent += 1
                time.sleep(args.interval)
    finally:
        log("%s relayed %d server bytes" % (name, sent))
        up.close()


def run_backend(ctx, args):
    """The real TLS server behind the relay, on the far side's loopback."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(16)

    def serve(conn):
        try:
            conn.settimeout(args.client_timeout)
            tls = ctx.wrap_socket(conn, server_side=True)
            tls.recv(8192)
            tls.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                        b"<html><body>hostile-tls</body></html>\n")
            tls.unwrap()
        except (OSError, ValueError) as e:
            log("backend: %s" % e)
        finally:
            conn.close()

    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["garbage", "plain-http", "close", "stall", "drip", "drip-handshake"])
    ap.add_argument("--listen", required=True, metavar="ADDR:PORT")
    ap.add_argument("--work", default=os.environ.get("LAB_WORK", "."),
                    help="directory for the certificate (default: $LAB_WORK)")
    ap.add_argument("--interval", type=float, default=1.0, help="seconds between dripped bytes")
    ap.add_argument("--seed", type=int, default=14, help="seed of the garbage")
    ap.add_argument("--client-timeout", type=float, default=120.0,
                    help="how long to wait for a silent client")
    args = ap.parse_args()

    ctx = backend = None
    if args.mode in ("drip", "drip-handshake"):
        host = parse_endpoint(args.listen)[0]
        crt, key = make_certificate(args.work, "/O=vemochecker lab hostile/CN=%s" % host)
        ctx = tls12_context(crt, key)
        if args.mode == "drip-handshake":
            backend = run_backend(ctx, args)


    def serve(conn, peer):
        name = "%s:%d" % peer
        try:
            conn.settimeout(args.client_timeout)
            if args.mode == "drip":
                serve_drip(conn, name, args, ctx)
            elif args.mode == "drip-handshake":
                serve_drip_handshake(conn, name, args, backend)
            else:
                serve_raw(conn, name, args)
        except (OSError, ValueError) as e:
            log("%s client gone: %s" % (name, e))
        finally:
            try:
                conn.close()
            except OSError:
                pass

    serve_tcp_forever(args.listen, args.mode, serve)


if __name__ == "__main__":
    run(main)
