#!/usr/bin/python3
"""A customer's support bundle (vemochecker --console --bundle FILE), read
without trusting it, and the lab scenario that replays it.

  bundle.py derive --vocabulary FILE BUNDLE [--open PROTO/PORT]...
                   [--close PROTO/PORT]...
      prints the scenario file that reproduces what the customer's network
      did to each check (lab/README.md, "Scenario files")
  bundle.py compare --vocabulary FILE BUNDLE LAB_BUNDLE
      prints the customer's outcome beside the lab's; status 0 when they
      agree, 1 when not

--vocabulary is the build's lab-vocabulary.json: the program's string ids,
result codes, exit statuses and texts, written by the build from the
program's own code (tests/e2e/lab_vocabulary.cpp); this reader keeps no
copy of them.

A bundle that is not one gets one line on standard error and status 2. The
archive is read in memory with limits on every size; nothing in it is
written anywhere, run, or taken for a path: the scenario is made of this
file's own values, and of the customer's result lines only as expected
text.
"""
import argparse
import ipaddress
import json
import os
import re
import stat
import sys
import zlib

REPORT_FORMAT = 1  # the JSON report's layout this reader knows
TOP = "vemochecker-support"
MAX_FILE = 32 << 20  # the bundle as sent
MAX_TAR = 64 << 20  # the archive unpacked
MAX_ENTRY = 16 << 20  # one file in it
BLOCK = 512


class Refused(Exception):
    """The bundle is not one this reader replays; the text says why."""


# ---- the archive ---------------------------------------------------------

def read_file(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise Refused("cannot open it: %s" % e.strerror)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise Refused("not a regular file")
        if st.st_size > MAX_FILE:
            raise Refused("%d bytes, more than a bundle ever holds (%d)" % (st.st_size, MAX_FILE))
        chunks, size = [], 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            size += len(chunk)
            if size > MAX_FILE:
                raise Refused("more than %d bytes" % MAX_FILE)
            chunks.append(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


def gunzip(data):
    if data[:2] != b"\x1f\x8b":
        raise Refused("not a gzip file")
    inflater = zlib.decompressobj(16 + zlib.MAX_WBITS)
    try:
        # At most one byte more than the limit: enough to see it passed.
        out = inflater.decompress(data, MAX_TAR + 1)
    except zlib.error as e:
        raise Refused("damaged gzip data (%s)" % e)
    if len(out) > MAX_TAR:
        return out, True  # cut: the tar reader below says what is too big
    if not inflater.eof:
        raise Refused("the gzip data ends early")
    return out, False


def octal(field, what):
    text = field.rstrip(b"\0 ").lstrip(b" ")
    if field[:1] and field[0] & 0x80:
        return 1 << 62  # base-256: larger than any octal field holds
    if not re.fullmatch(rb"[0-7]*", text):
        raise Refused("not a tar archive (%s field %r)" % (what, field))
    return int(text or b"0", 8)


def untar(tar, cut):
    """The regular files below TOP, by name relative to it."""
    files = {}
    pos = 0
    while True:
        header = tar[pos:pos + BLOCK]
        if len(header) < BLOCK:
            if cut:
                raise Refused("unpacks to more than %d bytes" % MAX_TAR)
            raise Refused("not a tar archive (it ends without its end marker)")
        if header == b"\0" * BLOCK:
            return files
        stored = octal(header[148:156], "checksum")
        blank = header[:148] + b" " * 8 + header[156:]
        if stored not in (sum(blank), sum(b - 256 if b > 127 else b for b in blank)):
            raise Refused("not a tar archive (bad header checksum at byte %d)" % pos)
        if header[257:262] != b"ustar":
            raise Refused("not a ustar archive")
        name = header[:100].split(b"\0", 1)[0]
        prefix = header[345:500].split(b"\0", 1)[0] if header[263:265] == b"00" else b""
        if prefix:
            name = prefix + b"/" + name
        try:
            name = name.decode("utf-8")
        except UnicodeDecodeError:
            raise Refused("an entry's name is not UTF-8: %r" % name)
        shown = name.encode("unicode_escape").decode("ascii")
        kind = header[156:157]
        size = octal(header[124:136], "size")
        if name.startswith("/"):
            raise Refused("an absolute path inside: %s" % shown)
        if ".." in name.split("/"):
            raise Refused("a path with \"..\" inside: %s" % shown)
        if kind in (b"1", b"2"):
            raise Refused("a link inside: %s" % shown)
        if kind in (b"3", b"4", b"6"):
            raise Refused("a device or FIFO inside: %s" % shown)
        if kind not in (b"0", b"\0", b"5"):
            raise Refused("an entry of type %r inside: %s" % (kind.decode("latin-1"), shown))
        if size > MAX_ENTRY:
            raise Refused("%s is %d bytes, more than any file of a bundle (%d)"
                          % (shown, size, MAX_ENTRY))
        data_at = pos + BLOCK
        pos = data_at + (size + BLOCK - 1) // BLOCK * BLOCK
        if len(tar) < data_at + size:
            if cut:
                raise Refused("unpacks to more than %d bytes" % MAX_TAR)
            raise Refused("not a tar archive (%s is cut short)" % shown)
        if kind == b"5":
            continue
        parts = name.split("/")
        if parts[0] != TOP or len(parts) != 2 or not parts[1]:
            continue  # not a file of ours; never looked at
        if parts[1] in files:
            raise Refused("%s is in it twice" % shown)
        files[parts[1]] = tar[data_at:data_at + size]


def read_bundle(path):
    files = untar(*gunzip(read_file(path)))
    if "report.json" not in files:
        raise Refused("no %s/report.json in it: not a support bundle of vemochecker" % TOP)
    return files


# ---- the report ----------------------------------------------------------

# The basic part's verdict lines (by the program's names for their string
# ids) and what the summary calls them. The remote-access part's come with
# the vocabulary, as the program's remote-access step shows them.
BASIC_VERDICT_LINES = {
    "IDS_CAN_INTRODUCE": "can_introduce", "IDS_ALREADY_INSTALLED": "installed",
    "IDS_DNS_FAILED": "blocked", "IDS_NO_INTERNET": "blocked", "IDS_HTTP_REFUSED": "blocked",
    "IDS_PORT_2703_BLOCKED": "blocked", "IDS_PORT_5002_BLOCKED": "blocked",
    "IDS_DIAG_ERROR": "error"}
FAVOURABLE_VERDICTS = ("can_introduce", "installed", "available")


class Vocabulary:
    """The program's words a report is read with: the build's
    lab-vocabulary.json (tests/e2e/lab_vocabulary.cpp), keyed by the names
    the program's code gives them (the remote-access outcomes by their
    older names, RAS_RESULT_*)."""

    def __init__(self, data):
        self.ids = data["string_ids"]
        self.outcomes = data["probe_outcomes"]
        self.exits = data["exit_statuses"]
        self.ras = data["remote_access_outcomes"]
        self.texts = data["socket_texts"]
        self.line_too_long = data["http_line_too_long"]
        # Per mode ("basic", "remote_access"): what the remote-access step
        # makes of each outcome of its test plan.
        self.ras_steps = data["remote_access"]
        self.basic_verdicts = {self.ids[name]: verdict
                               for name, verdict in BASIC_VERDICT_LINES.items()}
        self.remote_verdicts = {row["line"]: row["verdict"]
                                for rows in self.ras_steps.values() for row in rows
                                if row["line"] is not None}
        self.favourable = {i for table in (self.basic_verdicts, self.remote_verdicts)
                           for i, verdict in table.items() if verdict in FAVOURABLE_VERDICTS}

    def ras_code(self, mode, outcome):
        """The verdict code the program gives a test plan's outcome in a
        run of `mode`: that of a failure of any other kind for an outcome
        the plan does not have."""
        rows = self.ras_steps[mode]
        other = next(r["code"] for r in rows if r["outcome"] == self.ras["RAS_RESULT_ERROR"])
        return next((r["code"] for r in rows if r["outcome"] == outcome), other)

    def ras_passed(self):
        """The verdict code of a remote-access test that passed."""
        return self.ras_code("basic", self.ras["RAS_RESULT_OK"])


def read_vocabulary(path):
    try:
        with open(path, encoding="utf-8") as f:
            return Vocabulary(json.load(f))
    except (OSError, ValueError, KeyError, TypeError, StopIteration) as e:
        print("lab: cannot read the program's vocabulary %s (%s; build it first: make build)"
              % (path, e), file=sys.stderr)
        sys.exit(2)


def check_type(value, kind, what):
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise Refused("report.json: %s is not a %s" % (what, getattr(kind, "__name__", kind)))
    return value


def parse_report(data, vocab):
    try:
        report = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise Refused("report.json is not JSON (%s)" % str(e).splitlines()[0])
    if not isinstance(report, dict):
        raise Refused("report.json is not a JSON object")
    fmt = report.get("format")
    if not isinstance(fmt, int) or isinstance(fmt, bool):
        raise Refused("report.json has no format number: not a report of vemochecker")
    if fmt < REPORT_FORMAT:
        raise Refused("report.json has format %d, older than format %d, the one this lab reads"
                      % (fmt, REPORT_FORMAT))
    if fmt > REPORT_FORMAT:
        raise Refused("report.json has format %d, newer than format %d, the one this lab reads"
                      % (fmt, REPORT_FORMAT))
    if report.get("program") != "vemochecker":
        raise Refused("report.json is not a report of vemochecker")
    if report.get("mode") not in ("basic", "remote_access"):
        raise Refused("report.json: unknown mode %r" % report.get("mode"))
    for line in check_type(report.get("lines"), list, "lines"):
        check_type(line, dict, "a line")
        if line.get("id") is not None:
            check_type(line.get("id"), int, "a line's id")
        check_type(line.get("text"), str, "a line's text")
    for s in check_type(report.get("stages"), list, "stages"):
        check_type(s, dict, "a stage")
        check_type(s.get("stage"), str, "a stage's name")
        check_type(s.get("row"), int, "a stage's row")
        if not s.get("skipped") and s.get("result") is not None:
            check_type(s.get("result"), int, "a stage's result")
        if not isinstance(s.get("error_text", ""), str):
            raise Refused("report.json: a stage's error_text is not text")
        target = s.get("target")
        if target is not None:
            check_type(target, dict, "a stage's target")
            check_type(target.get("host"), str, "a target's host")
    summary = check_type(report.get("summary"), dict, "summary")
    check_type(report.get("exit_status"), int, "exit_status")
    if report.get("outcome") not in ("verdict", "terminated"):
        raise Refused("report.json: unknown outcome %r" % report.get("outcome"))
    failed = summary.get("failed_check")
    if failed is not None:
        check_type(failed, dict, "summary.failed_check")
    for key in ("remote_access", "web_order"):
        if report.get(key) is not None:
            check_type(report[key], dict, key)
    contradiction = contradicts(report, vocab)
    if contradiction:
        raise Refused("report.json contradicts itself: " + contradiction)
    return report


def summarize(report, vocab):
    """The summary the lines make: basic, remote access, and whether every
    part was favourable (as the program itself counts them)."""
    heading_basic, heading_option = vocab.ids["IDS_HEADING_BASIC"], vocab.ids["IDS_HEADING_OPTION"]
    part, basic, remote, unfavourable, shown = None, None, None, False, False
    for line in report["lines"]:
        i = line.get("id")
        if i in (heading_basic, heading_option):
            part = i
            shown = shown or i == heading_option
            continue
        table = vocab.basic_verdicts if part == heading_basic else vocab.remote_verdicts
        if part == heading_option and i == vocab.ids["IDS_WEB_ORDER_FAILED"]:
            unfavourable = True
        elif part is not None and i in table:
            unfavourable = unfavourable or i not in vocab.favourable
            if part == heading_basic and basic is None:
                basic = table[i]
            elif part == heading_option and remote is None:
                remote = table[i]
    if report["mode"] == "basic" and basic is None:
        basic = "error"
    if (report["mode"] == "remote_access" or shown) and remote is None:
        remote = "error"
    return basic, remote, unfavourable


def contradicts(report, vocab):
    """What of the report disagrees with the rest of it, or nothing."""
    lines, summary, status = report["lines"], report["summary"], report["exit_status"]
    first = lines[0].get("id") if lines else None
    want_first = vocab.ids["IDS_HEADING_BASIC" if report["mode"] == "basic"
                           else "IDS_HEADING_OPTION"]
    if first != want_first:
        return "mode %s, but the first line is not its heading" % report["mode"]
    basic, remote, unfavourable = summarize(report, vocab)
    if (summary.get("basic"), summary.get("remote_access")) != (basic, remote):
        return "the summary says %s/%s, the lines say %s/%s" % (
            summary.get("basic"), summary.get("remote_access"), basic, remote)
    terminated = report["outcome"] == "terminated"
    if terminated != (status == vocab.exits["kExitTerminated"]):
        return "outcome %s with exit status %d" % (report["outcome"], status)
    favourable = not terminated and not unfavourable and "error" not in (basic, remote)
    want_status = vocab.exits["kExitVerdict" if favourable else "kExitUnfavourable"]
    if not terminated and status != want_status:
        return "exit status %d for lines that make it %d" % (status, want_status)
    failed = summary.get("failed_check")
    if favourable and failed is not None:
        return "a failed check named with exit status %d" % status
    # Else the failed check is the first stage reached that did not pass
    # (none when the run ended before any stage).
    reached = [s for s in report["stages"] if not s.get("skipped")]
    first_failed = next((s for s in reached if stage_failed(s, vocab)), None)
    if not favourable:
        if first_failed is None and failed is not None:
            return "a failed check %s/%s where no stage failed" % (
                failed.get("stage"), failed.get("row"))
        if first_failed is not None and (failed is None or (
                first_failed["stage"], first_failed["row"]) != (
                failed.get("stage"), failed.get("row"))):
            return "the failed check %s is not the first stage that failed" % (
                "missing" if failed is None else "%s/%s" % (failed.get("stage"),
                                                           failed.get("row")))
    ras = report.get("remote_access")
    if ras is not None:
        outcome, verdict = ras.get("outcome"), ras.get("verdict")
        if verdict != vocab.ras_code(report["mode"], outcome):
            return "remote-access outcome %s with verdict %s" % (outcome, verdict)
    return None


def stage_failed(stage, vocab):
    result = stage.get("result")
    if result is None:
        return True
    if stage["stage"] == "installed_service":
        return False  # found or not: either is a result
    if stage["stage"] == "web_order":
        return not result  # accepted or not
    if stage["stage"] == "remote_access":
        return result != vocab.ras_passed()
    return result != vocab.outcomes["kSuccess"]


def box_lines(report):
    """The result box, line by line, as the console prints it."""
    out = []
    for line in report["lines"]:
        out.extend(line["text"].replace("\r\n", "\n").split("\n"))
    return out


def builtin_roles(files, build_roles):
    """Built-in address or name -> the lab's name for it, from version.txt
    (else the build's, `build_roles`: read_endpoints)."""
    labels = {"diagnosis server": "DIAG_SERVER", "name checked (1)": "HOST_CORP",
              "name checked (2)": "HOST_TAVI", "name checked (3)": "HOST_SEARCH",
              "vemo-box": "BOX_HOST", "remote-access test server (primary)": "RAS_PRIMARY",
              "remote-access test server (secondary)": "RAS_SECONDARY",
              "web order": "WEB_ORDER_HOST"}
    roles = {}
    text = files.get("version.txt", b"").decode("utf-8", "replace")
    for line in text.splitlines():
        label, sep, value = line.strip().partition(": ")
        if sep and label in labels and value:
            roles[value] = labels[label]
    return roles or dict(build_roles)


def read_endpoints(path):
    """Built-in address or name -> its role, from the VEMO_NAME='value'
    lines of the build's endpoints.env; none without a file."""
    roles = {}
    if path is None:
        return roles
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.fullmatch(r"VEMO_([A-Z_]+)='([^']*)'\s*", line)
            if m and m.group(1) != "VERSION":
                roles[m.group(2)] = m.group(1)
    return roles


def failed_check_text(report, roles):
    """The failed check as a scenario file names it: STAGE/ROW PROTO HOST
    PORT, a built-in host by its role, the test servers' alias as ALIAS."""
    f = report["summary"].get("failed_check")
    if f is None:
        return "none"
    host = f.get("host")
    role = roles.get(host)
    if role is None and f.get("stage") == "remote_access":
        role = "ALIAS"  # a remote-access peer that is no built-in server
    return "%s/%s %s %s %s" % (f.get("stage"), f.get("row"), f.get("protocol"),
                               role or host, f.get("port"))


def load(path, vocab):
    try:
        files = read_bundle(path)
        return files, parse_report(files["report.json"], vocab)
    except Refused as e:
        print("lab: %s: %s" % (path, e), file=sys.stderr)
        sys.exit(2)


# ---- from the report to a scenario ---------------------------------------

class Scenario:
    def __init__(self):
        self.keys = []  # (key, value), in order
        self.notes = []  # what the report did not say, and what was chosen

    def set(self, key, value):
        self.keys.append((key, value))

    def impair(self, rule):
        self.keys.append(("impair", rule))

    def note(self, text):
        self.notes.append(text)


def stage_map(report):
    return {(s["stage"], s["row"]): s for s in report["stages"] if not s.get("skipped")}


def derive_basic(stages, sc, proxy_set, vocab):
    """The basic stages: the first failure decides; those not reached pass."""
    ok, outcomes, texts = vocab.outcomes["kSuccess"], vocab.outcomes, vocab.texts
    box = stages.get(("installed_service", 1))
    if box and box.get("result"):  # the appliance answered
        if proxy_set:
            sc.set("box", "proxy-only")
            sc.set("proxy", "tinyproxy")
            sc.note("the appliance answered with a proxy in the customer's environment: "
                    "the lab's appliance answers only through the LAN's proxy")
        else:
            sc.set("box", "present")
        return
    if box and (box.get("duration_ms") or 0) >= 25000:
        sc.note("the appliance's check waited %.0f s and found none: an appliance that "
                "answers too late or a slow name; the lab has no appliance (same verdict)"
                % (box["duration_ms"] / 1000.0))

    dns = stages.get(("name_resolution", 1))
    if dns and dns.get("result") != ok:
        text = dns.get("error_text", "")
        if (dns.get("result") == outcomes["kNoAddressRecord"]
                or text.startswith(texts["WSAHOST_NOT_FOUND"])):
            sc.set("dns", "nxdomain")
        else:
            sc.set("dns", "none")
            if texts["WSATRY_AGAIN"] not in text:
                sc.note("name resolution failed with result %s: replayed as no name server"
                        % dns.get("result"))
        return

    http = stages.get(("http", 1))
    if http and http.get("result") != ok:
        derive_http(http.get("result"), http.get("error_text", ""), sc, vocab)
        return
    https = stages.get(("https", 1))
    if https and https.get("result") != ok:
        derive_https(https.get("result"), https.get("error_text", ""), sc, vocab)
        return
    for row, port in ((1, 2703), (2, 5002)):
        s = stages.get(("service_port", row))
        if s and s.get("result") != ok:
            derive_port(s.get("result"), s.get("error_text", ""), port, sc, vocab)
            return


TIMEOUT_NOTE = ("%s timed out: a silent drop or a peer that never answers; the lab drops "
                "the connection attempt, the quickest way to the same verdict")


def derive_http(result, text, sc, vocab):
    outcomes, texts = vocab.outcomes, vocab.texts
    other = result == outcomes["kOtherError"]
    if result == outcomes["kTimeout"]:
        sc.impair("drop tcp DIAG 80")
        sc.note(TIMEOUT_NOTE % "HTTP")
    elif result == outcomes["kRefused"]:
        sc.impair("reset tcp DIAG 80")
    elif result == outcomes["kNoData"]:
        sc.set("http", "header-only")
    elif result in (outcomes["kAborted"], outcomes["kReset"]):
        hostile_web(sc, "close-mid-header --reset")
        sc.note("HTTP: the connection was %s mid-answer; the lab's web peer resets it"
                % ("aborted" if result == outcomes["kAborted"] else "reset"))
    elif other and text.startswith(texts["WSAEDISCON"]):
        hostile_web(sc, "close-mid-header")
    elif other and text.startswith(vocab.line_too_long):
        # The reader's buffer filled before one header line ended.
        hostile_web(sc, "huge-header-line")
    elif other and text.startswith(texts["WSAEMSGSIZE"]):
        # Header lines without end, past the reader's limit.
        hostile_web(sc, "endless-header")
    else:
        sc.impair("drop tcp DIAG 80")
        sc.note("HTTP ended with result %s, which no impairment of the lab gives; "
                "replayed as a dropped connection" % result)


def hostile_web(sc, mode):
    sc.set("http", "off")
    sc.set("peer", 'python3 peers/hostile_web.py --listen "$LAB_DIAG:80" ' + mode)
    sc.set("peer-ready", "tcp DIAG:80")


def derive_https(result, text, sc, vocab):
    outcomes = vocab.outcomes
    if result == outcomes["kTimeout"]:
        sc.impair("drop tcp DIAG 443")
        sc.note(TIMEOUT_NOTE % "HTTPS")
    elif result == outcomes["kTlsHandshake"]:
        sc.set("https", "tls1.3-only")
        sc.note("HTTPS: the TLS handshake failed (%s); the lab's server speaks only TLS 1.3"
                % (text.strip().splitlines() or ["no detail"])[0])
    elif (result == outcomes["kOtherError"]
          and text.startswith(vocab.texts["WSAECONNREFUSED"])):
        sc.set("https", "off")
    else:
        sc.set("https", "tls1.3-only")
        sc.note("HTTPS ended with result %s, which no impairment of the lab gives exactly; "
                "replayed as a failed handshake" % result)


def derive_port(result, text, port, sc, vocab):
    outcomes = vocab.outcomes
    if result == outcomes["kTimeout"]:
        sc.impair("drop tcp DIAG %d" % port)
        sc.note(TIMEOUT_NOTE % ("TCP %d" % port))
    elif (result == outcomes["kOtherError"]
          and text.startswith(vocab.texts["WSAECONNREFUSED"])):
        sc.impair("reset tcp DIAG %d" % port)
    else:
        sc.impair("drop tcp DIAG %d" % port)
        sc.note("TCP %d ended with result %s; replayed as a dropped connection"
                % (port, result))


def ras_target(report, roles):
    """Role and port of the remote-access exchange that failed (or ran last)."""
    s = stage_map(report).get(("remote_access", 1))
    t = (s or {}).get("target") or {}
    host = t.get("host")
    return roles.get(host, "ALIAS" if host else None), t.get("protocol"), t.get("port")


def derive_remote(report, roles, sc, vocab):
    ras = report.get("remote_access")
    if ras is None:
        return
    results = vocab.ras
    outcome, detail = ras.get("outcome"), ras.get("detail", "")
    role, proto, port = ras_target(report, roles)
    target = {"RAS_PRIMARY": "RAS_PRIMARY", "RAS_SECONDARY": "RAS_SECONDARY"}.get(role, "ALIAS")
    if outcome == results["RAS_RESULT_OK"]:
        if role == "RAS_SECONDARY":
            sc.impair("drop all RAS_PRIMARY")
            sc.note("remote access passed with the secondary test server: the primary "
                    "did not answer, and the lab drops everything to it")
        return
    if outcome == results["RAS_RESULT_UNREACHABLE"]:
        if role == "RAS_SECONDARY" and port == 6654:
            sc.impair("drop udp RAS_PRIMARY 6654")
            sc.impair("drop udp RAS_SECONDARY 6654")
            sc.note("neither test server answered on UDP 6654; the lab drops both")
        else:
            sc.impair("drop udp %s %s" % (target, port))
            if role == "RAS_SECONDARY":
                sc.impair("drop all RAS_PRIMARY")
        if "timeout" not in detail:
            sc.note("the exchange failed for a network reason other than silence (%s); "
                    "the lab drops it" % detail.strip())
    elif outcome == results["RAS_RESULT_MAPPING"]:
        if "Port is not found" in detail:
            sc.set("ras", "no-port-via-alias")
        elif "timeout" in detail or "getaddrinfo" in detail:
            sc.impair("drop udp ALIAS 6654")
            if "getaddrinfo" in detail:
                sc.note("the test servers' alias did not resolve at the customer's; "
                        "the lab's alias resolves and drops the exchange (same verdict)")
        else:
            sc.set("ras", "mapping-varies")
    elif outcome == results["RAS_RESULT_DELAYED_LOST"]:
        sc.set("ras", "delay-lost")
    elif outcome == results["RAS_RESULT_TCP443_SERVER"]:
        sc.impair("reset tcp %s 443" % target)
    elif outcome == results["RAS_RESULT_TCP443_ALIAS"]:
        sc.impair("reset tcp ALIAS 443")
    else:
        derive_ras_error(report, role, proto, detail, sc)


def derive_ras_error(report, role, proto, detail, sc):
    """An exchange failed other than by the network: the simplest server
    that answers wrongly at the same exchange."""
    if proto == "tcp":
        sc.set("ras", "off")
        sc.set("peer", "python3 peers/hostile_ras.py --lab --mode no-space --apply-proto tcp")
        for ready in ("udp ALIAS:6654", "tcp ALIAS:443"):
            sc.set("peer-ready", ready)
        sc.note("TCP 443 to the %s got an answer the program could not use (%s); the "
                "lab's test servers answer TCP with a broken status line"
                % ("alias" if role == "ALIAS" else "test server", detail.strip()))
    elif "Port is not found" in detail:
        sc.set("ras", "no-port")
    else:
        sc.set("ras", "status-500")
        if "500" not in detail:
            sc.note("the test servers' answer could not be used (%s); the lab's test "
                    "servers answer with status 500" % detail.strip())


def derive_web_order(report, sc):
    web = report.get("web_order")
    if web is None or web.get("accepted"):
        return
    text = web.get("error_text", "") or ""
    if re.search(r"\b5\d\d\b", text):
        sc.set("web-order", "fail")
    else:
        sc.set("web-order", "off")
        if "refused" not in text.lower():
            sc.note("the web-order report failed (%s); the lab's endpoint is not there "
                    "(same verdict)" % (text.strip() or "no detail"))


def web_order_body(report, sc, vocab):
    """What the lab's web-order endpoint will have received."""
    if report.get("web_order") is None or ("web-order", "off") in sc.keys:
        return "none"
    passed = (report.get("remote_access") or {}).get("outcome") == vocab.ras["RAS_RESULT_OK"]
    return "RAS=OK" if passed else "RAS=NG"


LOCAL_NETWORK = re.compile(r"(\d+\.\d+\.\d+\.\d+) /(\d+)\)")


def derive_network(report, files, sc, vocab):
    """The customer's network where a result line names it, and the
    customer's address in it from the interfaces the bundle lists."""
    for line in report["lines"]:
        if line.get("id") != vocab.ids["IDS_RAS_OPTION_OK"]:
            continue
        m = LOCAL_NETWORK.search(line["text"])
        if not m:
            continue
        try:
            net = ipaddress.IPv4Network("%s/%d" % (m.group(1), int(m.group(2))))
        except ValueError:
            return
        if not 8 <= net.prefixlen <= 29:
            sc.note("the customer's network %s does not fit the lab's LAN (a prefix of 8 to "
                    "29); the lab keeps its own, so the line that names it differs" % net)
            return
        client = None
        text = files.get("interfaces.txt", b"").decode("utf-8", "replace")
        for row in text.splitlines():
            w = row.split()
            if len(w) >= 6 and w[2] == "inet" and w[4] == "mask":
                try:
                    iface = ipaddress.IPv4Interface("%s/%s" % (w[3], w[5]))
                except ValueError:
                    continue
                if iface.network == net:
                    client = str(iface.ip)
                    break
        sc.set("lan", str(net))
        if client:
            sc.set("client", client)
        else:
            sc.note("the bundle lists no address in %s; the lab picks one" % net)
        return


def proxy_set(files):
    text = files.get("proxy.txt", b"").decode("utf-8", "replace")
    for line in text.splitlines():
        name, sep, value = line.partition("=")
        if sep and name.lower() == "http_proxy" and value and value != "(not set)":
            return True
    return False


PORT_ARG = re.compile(r"(tcp|udp)/([0-9]{1,5})")


def port_arg(text):
    m = PORT_ARG.fullmatch(text.lower())
    if not m or not 1 <= int(m.group(2)) <= 65535:
        raise argparse.ArgumentTypeError("not PROTO/PORT (tcp/2703, udp/8654): %r" % text)
    return m.group(1), int(m.group(2))


def what_if(sc, opened, closed):
    """--open lifts what blocks PROTO/PORT, --close drops it everywhere."""
    for proto, port in opened:
        before = len(sc.keys)
        sc.keys = [(k, v) for k, v in sc.keys
                   if not (k == "impair" and blocks(v, proto, port))]
        if (proto, port) == ("udp", 53) and ("dns", "none") in sc.keys:
            sc.keys.remove(("dns", "none"))
        sc.note("what if: %s/%d opened (%s)" % (
            proto, port, "lifted" if len(sc.keys) < before else "nothing blocked it"))
    for proto, port in closed:
        sc.impair("drop %s any %d" % (proto, port))
        sc.note("what if: %s/%d closed at the firewall" % (proto, port))
    if opened or closed:
        sc.note("stages the customer's run did not reach pass in the lab")


def blocks(rule, proto, port):
    words = rule.split()
    return (len(words) >= 3 and words[1] in (proto, "all")
            and (len(words) < 4 or words[3] == str(port)))


def expect_line(text):
    # A line that starts like a pattern is written as a pattern of itself.
    if text.startswith("~ "):
        return "~ " + re.sub(r"([*?\[\]\\])", r"\\\1", text)
    return text


def one_line(text):
    return re.sub(r"[\x00-\x1f\x7f]", " ", text)


def derive_scenario(files, report, vocab, build_roles, opened=(), closed=()):
    """The scenario of a bundle's files and its report: a Scenario, and the
    roles of the built-in hosts it was read with."""
    roles = builtin_roles(files, build_roles)
    sc = Scenario()
    sc.set("mode", "basic" if report["mode"] == "basic" else "remote-access")
    derive_network(report, files, sc, vocab)
    if report["mode"] == "basic":
        derive_basic(stage_map(report), sc, proxy_set(files), vocab)
    derive_remote(report, roles, sc, vocab)
    derive_web_order(report, sc)
    what_if(sc, opened, closed)
    return sc, roles


def scenario_text(name, files, report, vocab, build_roles, opened=(), closed=()):
    """The scenario file of a bundle named `name`, as derive prints it."""
    sc, roles = derive_scenario(files, report, vocab, build_roles, opened, closed)
    s = report["summary"]
    out = ["# Derived by lab/run --from-bundle from the customer's support bundle.",
           "title: " + one_line("Replay of %s (%s %s, exit status %d)" % (
               name, s.get("basic") or "-",
               s.get("remote_access") or "-", report["exit_status"])),
           "about: " + one_line("vemochecker %s, run %s" % (
               report.get("version"), report.get("started")))]
    out += ["about: " + one_line(n) for n in sc.notes]
    out += ["%s: %s" % kv for kv in sc.keys]
    if not opened and not closed:
        skipped = [s2 for s2 in report["stages"] if s2.get("skipped")]
        out += ["web-order-body: " + web_order_body(report, sc, vocab),
                "exit: %d" % report["exit_status"],
                "summary: %s %s" % (s.get("basic") or "-", s.get("remote_access") or "-"),
                "failed-check: " + failed_check_text(report, roles),
                "skipped: " + (" ".join("%s/%s" % (x["stage"], x["row"]) for x in skipped)
                               or "none"),
                "expect:"]
        out += [expect_line(t) for t in box_lines(report)]
    return "\n".join(out) + "\n"


def derive(args, vocab, build_roles):
    files, report = load(args.bundle, vocab)
    sys.stdout.write(scenario_text(os.path.basename(args.bundle), files, report, vocab,
                                   build_roles, args.open, args.close))


# ---- the customer's outcome beside the lab's ------------------------------

def outcome(files, report, build_roles):
    s = report["summary"]
    return {"lines": box_lines(report), "exit": str(report["exit_status"]),
            "summary": "%s %s" % (s.get("basic") or "-", s.get("remote_access") or "-"),
            "failed": failed_check_text(report, builtin_roles(files, build_roles)),
            "version": str(report.get("version"))}


def compare(args, vocab, build_roles):
    theirs = outcome(*load(args.bundle, vocab), build_roles)
    ours = outcome(*load(args.lab_bundle, vocab), build_roles)
    same = True
    print("result box (the customer's and the lab's alike, unless marked !):")
    for i in range(max(len(theirs["lines"]), len(ours["lines"]))):
        a = theirs["lines"][i] if i < len(theirs["lines"]) else "<no line>"
        b = ours["lines"][i] if i < len(ours["lines"]) else "<no line>"
        if a == b:
            print("    " + a)
        else:
            same = False
            print("  ! customer: " + a)
            print("  ! lab:      " + b)
    for key, label in (("exit", "exit status"), ("summary", "summary"),
                       ("failed", "failed check")):
        a, b = theirs[key], ours[key]
        same = same and a == b
        print("%s %-13s customer: %s; lab: %s" % (" " if a == b else "!", label, a, b))
    if theirs["version"] != ours["version"]:
        print("  version       customer: %s; lab: %s (texts that name a source line may "
              "differ)" % (theirs["version"], ours["version"]))
    print("replay: %s" % ("the lab gives the customer's result" if same
                          else "DIFFERS from the customer's result (lines marked !)"))
    sys.exit(0 if same else 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    d = sub.add_parser("derive")
    d.add_argument("bundle")
    d.add_argument("--open", action="append", default=[], type=port_arg)
    d.add_argument("--close", action="append", default=[], type=port_arg)
    c = sub.add_parser("compare")
    c.add_argument("bundle")
    c.add_argument("lab_bundle")
    for p in (d, c):
        p.add_argument("--endpoints", metavar="ENV", help="the build's endpoints.env")
        p.add_argument("--vocabulary", metavar="JSON", required=True,
                       help="the build's lab-vocabulary.json")
    args = ap.parse_args()
    vocab = read_vocabulary(args.vocabulary)
    build_roles = read_endpoints(args.endpoints)
    if args.command == "derive":
        derive(args, vocab, build_roles)
    else:
        compare(args, vocab, build_roles)


if __name__ == "__main__":
    main()
