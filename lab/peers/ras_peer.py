#!/usr/bin/python3
"""Remote-access test server of the simulated network.

Speaks the text exchange of the remote-access check over UDP and TCP: a
request "TEST tester 2", optionally "Delay: on", then an empty line; the
answer is a status line, the options "Alias" (where the client sends its
follow-up exchanges) and "Port" (the client's source port as this server
sees it), then an empty line. No Debian server speaks this, hence this one.
Its knobs reproduce the ways a real test server or the path to it can
behave; each exchange is written as one line to the log (stdout).
"""
import argparse
import random
import selectors
import socket
import threading
import time

from peerlib import parse_endpoint, read_ras_request, run, tcp_listener


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--udp", action="append", default=[], metavar="ADDR:PORT")
    ap.add_argument("--tcp", action="append", default=[], metavar="ADDR:PORT")
    ap.add_argument("--alias", required=True, help="address sent in the Alias option")
    ap.add_argument("--status", default="200 OK", help='status line, e.g. "500 Internal Server Error"')
    ap.add_argument("--no-port", action="store_true", help="leave the Port option out")
    ap.add_argument("--no-port-via", metavar="ADDR",
                    help="leave the Port option out of answers to requests sent to ADDR")
    ap.add_argument("--vary-port", action="store_true",
                    help="report a different port in every answer, as a NAT that changes its mapping")
    ap.add_argument("--delay-seconds", type=float, default=3.0,
                    help="how long a request with Delay: on is held before the answer")
    ap.add_argument("--lose-delayed", action="store_true", help="never answer a request with Delay: on")
    ap.add_argument("--answer-delay-ms", type=int, default=0, help="extra wait before every answer")
    args = ap.parse_args()

    counter = [random.randrange(20000, 40000)]
    lock = threading.Lock()

    def log(text):
        with lock:
            print(time.strftime("%H:%M:%S"), text, flush=True)

    def answer_for(request, peer_port, local_addr):
        if args.vary_port:
            with lock:
                counter[0] += 7
                port = counter[0]
        else:
            port = peer_port
        lines = [args.status, "Alias: " + args.alias]
        if not args.no_port and local_addr != args.no_port_via:
            lines.append("Port: %d" % port)
        return ("\r\n".join(lines) + "\r\n\r\n").encode("ascii")

    def handle(request, peer, local, proto, send):
        delayed = b"Delay:" in request
        log("%s %s:%d -> %s:%d%s" % (proto, peer[0], peer[1], local[0], local[1],
                                      " delay" if delayed else ""))
        if not request.startswith(b"TEST "):
            return
        wait = args.answer_delay_ms / 1000.0
        if delayed:
            if args.lose_delayed:
                log("  delayed request: no answer")
                return
            wait += args.delay_seconds
        data = answer_for(request, peer[1], local[0])
        if wait > 0:
            threading.Timer(wait, send, (data,)).start()
        else:
            send(data)

    sel = selectors.DefaultSelector()
    for text in args.udp:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(parse_endpoint(text))
        sel.register(s, selectors.EVENT_READ, "udp")
    for text in args.tcp:
        sel.register(tcp_listener(parse_endpoint(text)), selectors.EVENT_READ, "tcp")

    def serve_tcp(conn, peer):
        local = conn.getsockname()
        data = read_ras_request(conn)
        if data is None:
            return
        done = threading.Event()

        def send(payload):
            try:
                conn.sendall(payload)
            except OSError:
                pass
            conn.close()
            done.set()

        handle(data, peer, local, "tcp", send)

    log("ready")
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            if key.data == "udp":
                data, peer = s.recvfrom(2048)
                local = s.getsockname()
                handle(data, peer, local, "udp", lambda d, s=s, p=peer: s.sendto(d, p))
            else:
                conn, peer = s.accept()
                threading.Thread(target=serve_tcp, args=(conn, peer), daemon=True).start()


if __name__ == "__main__":
    run(main)
