"""What the lab's own peers share: a log line per event, ADDR:PORT
arguments, a TCP server that gives every connection a thread of its own
and survives whatever the client does, and holding a connection until the
client lets go."""
import socket
import sys
import threading
import time

_lock = threading.Lock()


def log(text):
    with _lock:
        print(time.strftime("%H:%M:%S"), text, flush=True)


def parse_endpoint(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def hold(conn, name, timeout):
    """Keeps the connection open, reading and dropping, until the client
    closes it (or the time-out)."""
    try:
        conn.settimeout(timeout)
        while conn.recv(4096):
            pass
        log("%s client closed" % name)
    except OSError as e:
        log("%s client gone: %s" % (name, e))


def tcp_listener(address):
    """A listening TCP socket on (host, port)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(address)
    s.listen(16)
    return s


def serve_tcp_forever(listen, what, handle):
    """Accepts on ADDR:PORT for ever; handle(conn, peer) runs on a thread
    of its own for each connection."""
    s = tcp_listener(parse_endpoint(listen))
    log("ready: %s on %s" % (what, listen))
    while True:
        try:
            conn, peer = s.accept()
        except OSError as e:
            log("accept failed: %s" % e)
            time.sleep(0.1)
            continue
        log("%s:%d connected" % peer)
        threading.Thread(target=handle, args=(conn, peer), daemon=True).start()


def run(main):
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)


def read_ras_request(conn):
    """A remote-access request over TCP: up to its empty line (4 KB at
    most), or None when the connection fails first."""
    conn.settimeout(40)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 4096:
            chunk = conn.recv(1024)
            if not chunk:
                break
            data += chunk
    except OSError:
        conn.close()
        return None
    return data
