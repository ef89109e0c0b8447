#!/usr/bin/python3
"""A remote-access test server that misbehaves on purpose.

Speaks the same exchange as ras_peer.py over UDP and TCP (a request "TEST
tester 2", maybe "Delay: on", an empty line; an answer of a status line, the
options "Alias" and "Port" and an empty line), but breaks it in one of the
ways a broken server, a middlebox or a stranger on the path could:

  ok              a well-formed answer (for comparison)
  oversize        the answer padded with option lines to --size bytes: over
                  UDP one datagram far larger than a client's receive buffer
  endless         the status line, then option lines without end, one every
                  --interval-ms (over UDP one datagram per line); never the
                  options "Alias" and "Port" unless --options-first
  no-space        the status line without a space ("200OK")
  port-text       the "Port" option carries --port-text instead of a number
                  (several values are used in turn)
  answer-from     UDP answers leave from --from ADDR[:PORT] instead of the
                  address and port that were asked
  stranger-first  before each right answer, a wrong one ("Alias" and "Port"
                  of a stranger) from --from ADDR[:PORT]

With --nxdomain-dns ADDR it is also a name server on ADDR:53 that answers
every query NXDOMAIN (for a LAN whose name server knows none of the names).

--apply-proto and --apply-to limit the misbehaviour to one protocol or to
requests sent to some addresses; every other request gets the well-formed
answer. The server only binds the addresses it is given (the lab's far
side). One line per event goes to stdout. It never dies on a client's reset
or on a send that fails.
"""
import argparse
import itertools
import os
import selectors
import socket
import threading
import time

from peerlib import read_ras_request, run, tcp_listener

# The ports of the built-in test servers: the test port, then the port list.
LAB_UDP_PORTS = (6654, 3654, 5654, 8654, 16654, 36654, 56654)

MODES = ("ok", "oversize", "endless", "no-space", "port-text", "answer-from", "stranger-first")


def parse_endpoint(text, default_port=0):
    host, sep, port = text.rpartition(":")
    if not sep:
        return text, default_port
    return host, int(port)


def nxdomain(query):
    """The NXDOMAIN answer to a DNS query: its id and question, no records."""
    if len(query) < 12:
        return None
    flags = int.from_bytes(query[2:4], "big")
    qdcount = int.from_bytes(query[4:6], "big")
    # The question section ends after the name's zero label and 4 bytes.
    end = 12
    if qdcount:
        while end < len(query) and query[end] != 0:
            end += 1 + query[end]
        end += 5
        if end > len(query):
            return None
    # QR, the query's opcode and RD, RA, rcode 3 (name error).
    reply_flags = 0x8000 | (flags & 0x7900) | 0x0080 | 3
    header = query[0:2] + reply_flags.to_bytes(2, "big") + (1 if qdcount else 0).to_bytes(2, "big")
    return header + bytes(6) + query[12:end]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mode", choices=MODES, required=True)
    ap.add_argument("--udp", action="append", default=[], metavar="ADDR:PORT")
    ap.add_argument("--tcp", action="append", default=[], metavar="ADDR:PORT")
    ap.add_argument("--lab", action="store_true",
                    help="listen where the lab's test servers do: UDP on both servers' ports and "
                         "the alias's 6654, TCP 443 on all three (LAB_RAS_PRIMARY, "
                         "LAB_RAS_SECONDARY, LAB_ALIAS from the environment)")
    ap.add_argument("--alias", help="value of the Alias option (default: LAB_ALIAS)")
    ap.add_argument("--apply-proto", choices=("udp", "tcp", "all"), default="all",
                    help="misbehave only over this protocol")
    ap.add_argument("--apply-to", action="append", default=[], metavar="ADDR",
                    help="misbehave only for requests sent to ADDR (repeatable; default: all)")
    ap.add_argument("--size", type=int, default=60000, help="oversize: bytes of the answer")
    ap.add_argument("--interval-ms", type=int, default=5, help="endless: pause between lines")
    ap.add_argument("--endless-seconds", type=float, default=120.0,
                    help="endless: stop after this long (a safety limit of the peer itself)")
    ap.add_argument("--options-first", action="store_true",
                    help="endless: send Alias and Port before the endless lines")
    ap.add_argument("--port-text", action="append", default=[], metavar="TEXT",
                    help="port-text: value of the Port option (repeatable: used in turn)")
    ap.add_argument("--from", dest="source", metavar="ADDR[:PORT]",
                    help="answer-from, stranger-first: where the answer leaves from")
    ap.add_argument("--nxdomain-dns", metavar="ADDR",
                    help="also answer every DNS query on ADDR:53 (UDP) with NXDOMAIN")
    ap.add_argument("--delay-seconds", type=float, default=1.0,
                    help="how long a request with Delay: on is held before the answer")
    args = ap.parse_args()
    if args.mode in ("answer-from", "stranger-first") and not args.source:
        ap.error("--from is needed for mode " + args.mode)
    if args.alias is None:
        args.alias = os.environ.get("LAB_ALIAS")
        if not args.alias:
            ap.error("--alias is needed (or LAB_ALIAS in the environment)")
    if args.lab:
        servers = [os.environ["LAB_RAS_PRIMARY"], os.environ["LAB_RAS_SECONDARY"]]
        alias = os.environ["LAB_ALIAS"]
        args.udp += ["%s:%d" % (a, p) for a in servers for p in LAB_UDP_PORTS]
        args.udp.append("%s:6654" % alias)
        args.tcp += ["%s:443" % a for a in servers + [alias]]

    lock = threading.Lock()
    port_texts = itertools.cycle(args.port_text or ["abc"])

    def log(text):
        with lock:
            print(time.strftime("%H:%M:%S"), text, flush=True)

    def applies(proto, local):
        if args.apply_proto != "all" and proto != args.apply_proto:
            return False
        return not args.apply_to or local[0] in args.apply_to

    def answer(peer_port, status="200 OK", alias=None, port=None, padding=0):
        lines = [status, "Alias: " + (alias or args.alias),
                 "Port: " + (str(peer_port) if port is None else port)]
        text = "\r\n".join(lines) + "\r\n"
        n = 0
        while len(text) < padding - 2:
            n += 1
            text += "X-Padding-%06d: %s\r\n" % (n, "p" * 40)
        return (text + "\r\n").encode("ascii")

    # UDP sockets by bound address, for answers that leave from elsewhere.
    udp_socks = {}

    def udp_from(endpoint):
        host, port = parse_endpoint(endpoint)
        with lock:
            s = udp_socks.get((host, port))
            if s is None:
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind((host, port))
                udp_socks[(host, port)] = s
        return s

    def udp_send(s, data, peer):
        try:
            s.sendto(data, peer)
            return True
        except OSError as e:
            log("  send to %s:%d failed: %s" % (peer[0], peer[1], e))
            return False

    def endless(send_one, peer, proto):
        """Option lines, one every interval, until a send fails or the limit."""
        head = "200 OK\r\n"
        if args.options_first:
            head += "Alias: %s\r\nPort: %d\r\n" % (args.alias, peer[1])
        if not send_one(head.encode("ascii")):
            return
        stop = time.monotonic() + args.endless_seconds
        n = 0
        while time.monotonic() < stop:
            n += 1
            if not send_one(("X-Option-%06d: more\r\n" % n).encode("ascii")):
                break
            time.sleep(args.interval_ms / 1000.0)
        log("  %s %s:%d: %d endless lines sent" % (proto, peer[0], peer[1], n))

    def respond(proto, request, peer, local, send_one):
        """Plays this request's answer with send_one(bytes) -> bool."""
        delayed = b"Delay:" in request
        hostile = applies(proto, local)
        log("%s %s:%d -> %s:%d%s%s" % (proto, peer[0], peer[1], local[0], local[1],
                                        " delay" if delayed else "",
                                        " [" + args.mode + "]" if hostile else ""))
        if not request.startswith(b"TEST "):
            return
        if delayed:
            time.sleep(args.delay_seconds)
        mode = args.mode if hostile else "ok"
        if mode == "oversize":
            data = answer(peer[1], padding=args.size)
            log("  answer of %d bytes" % len(data))
            send_one(data)
        elif mode == "endless":
            endless(send_one, peer, proto)
        elif mode == "no-space":
            send_one(b"200OK\r\nAlias: " + args.alias.encode("ascii") +
                     b"\r\nPort: %d\r\n\r\n" % peer[1])
        elif mode == "port-text":
            with lock:
                text = next(port_texts)
            log("  Port: %s" % text)
            send_one(answer(peer[1], port=text))
        else:
            send_one(answer(peer[1]))

    def serve_udp(s, data, peer):
        local = s.getsockname()
        proto_ok = applies("udp", local)
        source = s
        if proto_ok and args.mode in ("answer-from", "stranger-first"):
            try:
                other = udp_from(args.source)
            except OSError as e:
                log("  cannot bind %s: %s" % (args.source, e))
                return
            o = other.getsockname()
            if args.mode == "answer-from":
                source = other
                log("  answer leaves from %s:%d" % o)
            else:
                log("  stranger's answer from %s:%d first" % o)
                udp_send(other, answer(peer[1], alias="192.0.2.66", port="1"), peer)
                time.sleep(0.05)
        respond("udp", data, peer, local, lambda d: udp_send(source, d, peer))

    def serve_tcp(conn, peer):
        local = conn.getsockname()
        data = read_ras_request(conn)
        if data is None:
            return

        def send_one(payload):
            try:
                conn.sendall(payload)
                return True
            except OSError as e:
                log("  tcp %s:%d: send failed: %s" % (peer[0], peer[1], e))
                return False

        try:
            respond("tcp", data, peer, local, send_one)
        finally:
            conn.close()

    sel = selectors.DefaultSelector()
    for text in args.udp:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(parse_endpoint(text))
        udp_socks[s.getsockname()] = s
        sel.register(s, selectors.EVENT_READ, "udp")
    for text in args.tcp:
        sel.register(tcp_listener(parse_endpoint(text)), selectors.EVENT_READ, "tcp")

    if args.nxdomain_dns:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((args.nxdomain_dns, 53))
        sel.register(s, selectors.EVENT_READ, "dns")

    log("ready: mode %s" % args.mode)
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            try:
                if key.data == "dns":
                    data, peer = s.recvfrom(2048)
                    reply = nxdomain(data)
                    if reply:
                        log("dns %s:%d: NXDOMAIN" % peer)
                        s.sendto(reply, peer)
                elif key.data == "udp":
                    data, peer = s.recvfrom(2048)
                    threading.Thread(target=serve_udp, args=(s, data, peer), daemon=True).start()
                else:
                    conn, peer = s.accept()
                    threading.Thread(target=serve_tcp, args=(conn, peer), daemon=True).start()
            except OSError as e:
                # An ICMP error for an earlier answer, a reset before accept:
                # nothing to serve, but no reason to stop.
                log("%s: %s" % (key.data, e))


if __name__ == "__main__":
    run(main)
