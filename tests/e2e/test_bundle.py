#!/usr/bin/python3
"""The bundle reader's logic (lab/lib/bundle.py) case by case, without a lab
run: what scenario a customer's report becomes, and which reports it
refuses as contradicting themselves. The reports are made with the
program's own words (the build's lab-vocabulary.json), as the program
writes them.

Usage: test_bundle.py VOCABULARY
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "lab", "lib"))
import bundle  # noqa: E402

VOCAB = None  # read in main(), before the cases run
PRIMARY, SECONDARY, ALIAS = "192.0.2.20", "192.0.2.21", "192.0.2.99"
ROLES = {PRIMARY: "RAS_PRIMARY", SECONDARY: "RAS_SECONDARY", "192.0.2.10": "DIAG_SERVER"}


def stage(name, row=1, result=0, text="", target=None, **extra):
    s = {"stage": name, "row": row, "skipped": False, "target": target, "duration_ms": 10,
         "result": result, "error_text": text}
    s.update(extra)
    return s


def basic(*stages, files=None):
    """A basic run's report whose installed-service check found nothing and
    whose later stages are `stages`."""
    return {"mode": "basic", "lines": [],
            "stages": [stage("installed_service", result=0)] + list(stages),
            "remote_access": None, "web_order": None}, files or {}


def remote(outcome, host, proto="udp", port=8654, detail="", mode="remote_access"):
    target = {"protocol": proto, "host": host, "port": port}
    return {"mode": mode, "lines": [],
            "stages": [stage("remote_access", result=0, target=target)],
            "remote_access": {"outcome": outcome, "verdict": 0, "detail": detail},
            "web_order": None}, {}


def derived(report, files):
    sc, _ = bundle.derive_scenario(files, report, VOCAB, ROLES)
    return [kv for kv in sc.keys if kv[0] != "mode"], sc.notes


class Derivation(unittest.TestCase):
    """A report's failing stage in, the lab's settings out."""

    def test_basic_stages(self):
        o, t, ras = VOCAB.outcomes, VOCAB.texts, VOCAB.ras
        too_long = VOCAB.line_too_long
        cases = [
            ("appliance on the LAN", basic(stage("installed_service", result=1)),
             [("box", "present")]),
            ("appliance through the proxy",
             basic(stage("installed_service", result=1),
                   files={"proxy.txt": b"http_proxy=http://192.0.2.1:3128\n"}),
             [("box", "proxy-only"), ("proxy", "tinyproxy")]),
            ("no address record", basic(stage("name_resolution", result=o["kNoAddressRecord"])),
             [("dns", "nxdomain")]),
            ("host not found", basic(stage("name_resolution", result=o["kNotResolved"],
                                           text=t["WSAHOST_NOT_FOUND"] + " (x:1)\n")),
             [("dns", "nxdomain")]),
            ("no name server", basic(stage("name_resolution", result=o["kNotResolved"],
                                           text=t["WSATRY_AGAIN"] + " (x:1)\n")),
             [("dns", "none")]),
            ("HTTP timed out", basic(stage("http", result=o["kTimeout"])),
             [("impair", "drop tcp DIAG 80")]),
            ("HTTP refused", basic(stage("http", result=o["kRefused"])),
             [("impair", "reset tcp DIAG 80")]),
            ("HTTP header only", basic(stage("http", result=o["kNoData"])),
             [("http", "header-only")]),
            ("HTTP aborted", basic(stage("http", result=o["kAborted"])),
             hostile_web("close-mid-header --reset")),
            ("HTTP reset", basic(stage("http", result=o["kReset"])),
             hostile_web("close-mid-header --reset")),
            ("HTTP closed mid-header",
             basic(stage("http", result=o["kOtherError"], text=t["WSAEDISCON"] + " (x:1)\n")),
             hostile_web("close-mid-header")),
            ("HTTP header line longer than the buffer",
             basic(stage("http", result=o["kOtherError"], text=too_long + "\n[Error Detail]\n")),
             hostile_web("huge-header-line")),
            ("HTTP header lines without end",
             basic(stage("http", result=o["kOtherError"],
                         text=t["WSAEMSGSIZE"] + " (elsewhere:1)\n")),
             hostile_web("endless-header")),
            ("HTTP, a result no impairment gives",
             basic(stage("http", result=o["kUnreachable"])), [("impair", "drop tcp DIAG 80")]),
            ("HTTPS timed out", basic(stage("https", result=o["kTimeout"])),
             [("impair", "drop tcp DIAG 443")]),
            ("HTTPS handshake", basic(stage("https", result=o["kTlsHandshake"])),
             [("https", "tls1.3-only")]),
            ("HTTPS refused",
             basic(stage("https", result=o["kOtherError"], text=t["WSAECONNREFUSED"] + "\n")),
             [("https", "off")]),
            ("HTTPS read failed", basic(stage("https", result=o["kTlsRead"])),
             [("https", "tls1.3-only")]),
            ("TCP 2703 dropped", basic(stage("service_port", 1, o["kTimeout"])),
             [("impair", "drop tcp DIAG 2703")]),
            ("TCP 5002 refused",
             basic(stage("service_port", 1), stage("service_port", 2, o["kOtherError"],
                                                   t["WSAECONNREFUSED"] + "\n")),
             [("impair", "reset tcp DIAG 5002")]),
            ("every stage passed", basic(stage("name_resolution"), stage("http"),
                                         stage("https"), stage("service_port", 1),
                                         stage("service_port", 2)), []),
            ("a basic run's remote-access test through the alias: mapping varies",
             remote(ras["RAS_RESULT_MAPPING"], ALIAS, port=6654, mode="basic"),
             [("ras", "mapping-varies")]),
        ]
        for name, (report, files), want in cases:
            with self.subTest(name):
                self.assertEqual(derived(report, files)[0], want)

    def test_remote_access(self):
        r = VOCAB.ras
        cases = [
            ("passed with the primary", remote(r["RAS_RESULT_OK"], PRIMARY, "tcp", 443), []),
            ("passed with the secondary", remote(r["RAS_RESULT_OK"], SECONDARY, "tcp", 443),
             [("impair", "drop all RAS_PRIMARY")]),
            ("a port of the list blocked",
             remote(r["RAS_RESULT_UNREACHABLE"], PRIMARY, detail="0x02: recv timeout"),
             [("impair", "drop udp RAS_PRIMARY 8654")]),
            ("no test server on UDP 6654",
             remote(r["RAS_RESULT_UNREACHABLE"], SECONDARY, port=6654, detail="timeout"),
             [("impair", "drop udp RAS_PRIMARY 6654"), ("impair", "drop udp RAS_SECONDARY 6654")]),
            ("a port of the list blocked at the secondary",
             remote(r["RAS_RESULT_UNREACHABLE"], SECONDARY, detail="timeout"),
             [("impair", "drop udp RAS_SECONDARY 8654"), ("impair", "drop all RAS_PRIMARY")]),
            ("no Port through the alias",
             remote(r["RAS_RESULT_MAPPING"], ALIAS, port=6654, detail="Port is not found"),
             [("ras", "no-port-via-alias")]),
            ("the alias dropped",
             remote(r["RAS_RESULT_MAPPING"], ALIAS, port=6654, detail="recv timeout"),
             [("impair", "drop udp ALIAS 6654")]),
            ("the mapping varies", remote(r["RAS_RESULT_MAPPING"], ALIAS, port=6654),
             [("ras", "mapping-varies")]),
            ("the delayed answer lost", remote(r["RAS_RESULT_DELAYED_LOST"], PRIMARY),
             [("ras", "delay-lost")]),
            ("TCP 443 to the server", remote(r["RAS_RESULT_TCP443_SERVER"], SECONDARY, "tcp", 443),
             [("impair", "reset tcp RAS_SECONDARY 443")]),
            ("TCP 443 to the alias", remote(r["RAS_RESULT_TCP443_ALIAS"], ALIAS, "tcp", 443),
             [("impair", "reset tcp ALIAS 443")]),
            ("a broken answer on TCP", remote(r["RAS_RESULT_ERROR"], PRIMARY, "tcp", 443),
             [("ras", "off"),
              ("peer", "python3 peers/hostile_ras.py --lab --mode no-space --apply-proto tcp"),
              ("peer-ready", "udp ALIAS:6654"), ("peer-ready", "tcp ALIAS:443")]),
            ("no Port in the server's answer",
             remote(r["RAS_RESULT_ERROR"], PRIMARY, detail="Port is not found"),
             [("ras", "no-port")]),
            ("an unusable answer", remote(r["RAS_RESULT_ERROR"], PRIMARY, detail="status 500"),
             [("ras", "status-500")]),
        ]
        for name, (report, files), want in cases:
            with self.subTest(name):
                self.assertEqual(derived(report, files)[0], want)

    def test_network_of_a_passed_test(self):
        report, _ = remote(VOCAB.ras["RAS_RESULT_OK"], PRIMARY, "tcp", 443)
        report["lines"] = [{"id": VOCAB.ids["IDS_RAS_OPTION_OK"],
                            "text": "(ネットワークアドレス：10.20.0.0 /16)"}]
        files = {"interfaces.txt": b"eth0 up inet 10.20.30.57 mask 255.255.0.0\n"}
        self.assertEqual(derived(report, files)[0],
                         [("lan", "10.20.0.0/16"), ("client", "10.20.30.57")])
        # The same text in a line of another id names no network.
        report["lines"][0]["id"] = VOCAB.ids["IDS_RAS_OK"]
        self.assertEqual(derived(report, files)[0], [])

    def test_web_order_body(self):
        for outcome, want in ((VOCAB.ras["RAS_RESULT_OK"], "RAS=OK"),
                              (VOCAB.ras["RAS_RESULT_UNREACHABLE"], "RAS=NG")):
            with self.subTest(outcome=outcome):
                report, files = remote(outcome, PRIMARY, mode="basic")
                report["web_order"] = {"accepted": True, "error_text": ""}
                sc, _ = bundle.derive_scenario(files, report, VOCAB, ROLES)
                self.assertEqual(bundle.web_order_body(report, sc, VOCAB), want)


def hostile_web(mode):
    return [("http", "off"), ("peer", 'python3 peers/hostile_web.py --listen "$LAB_DIAG:80" '
                              + mode), ("peer-ready", "tcp DIAG:80")]


def whole_report():
    """A complete, consistent report: TCP 2703 dropped."""
    i, o = VOCAB.ids, VOCAB.outcomes
    target = {"protocol": "tcp", "host": "192.0.2.10", "port": 2703}
    return {
        "format": bundle.REPORT_FORMAT, "program": "vemochecker", "version": "1", "mode": "basic",
        "outcome": "verdict",
        "summary": {"basic": "blocked", "remote_access": None,
                    "failed_check": {"stage": "service_port", "row": 1, "protocol": "tcp",
                                     "host": "192.0.2.10", "port": 2703}},
        "lines": [{"id": i["IDS_HEADING_BASIC"], "text": "h"},
                  {"id": i["IDS_PORT_2703_BLOCKED"], "text": "v"}],
        "stages": [stage("installed_service"), stage("name_resolution"), stage("http"),
                   stage("https"), stage("service_port", 1, o["kTimeout"], target=target),
                   {"stage": "service_port", "row": 2, "skipped": True, "target": None}],
        "remote_access": None, "web_order": None,
        "exit_status": VOCAB.exits["kExitUnfavourable"]}


def passed_report(mode, outcome, verdict_code):
    """A consistent run whose remote-access test ended with `outcome`."""
    i = VOCAB.ids
    rows = {row["outcome"]: row for row in VOCAB.ras_steps[mode]}
    row = rows[outcome]
    favourable = row["verdict"] == "available"
    lines = [{"id": i["IDS_HEADING_OPTION"], "text": "h"}, {"id": row["line"], "text": "v"}]
    summary = {"basic": None, "remote_access": row["verdict"], "failed_check": None}
    if mode == "basic":
        lines = [{"id": i["IDS_HEADING_BASIC"], "text": "h"},
                 {"id": i["IDS_CAN_INTRODUCE"], "text": "v"}] + lines
        summary["basic"] = "can_introduce"
    stages = [stage("remote_access", result=verdict_code,
                    target={"protocol": "udp", "host": PRIMARY, "port": 6654})]
    if not favourable:
        summary["failed_check"] = {"stage": "remote_access", "row": 1}
    return {
        "format": bundle.REPORT_FORMAT, "program": "vemochecker", "version": "1", "mode": mode,
        "outcome": "verdict", "summary": summary, "lines": lines, "stages": stages,
        "remote_access": {"outcome": outcome, "verdict": verdict_code, "detail": ""},
        "web_order": None,
        "exit_status": VOCAB.exits["kExitVerdict" if favourable else "kExitUnfavourable"]}


def refusal(report):
    try:
        bundle.parse_report(json.dumps(report).encode(), VOCAB)
    except bundle.Refused as e:
        return str(e)
    return None


class Consistency(unittest.TestCase):
    """Reports that agree with themselves pass; each kind of disagreement is
    refused with what disagrees."""

    def test_consistent_reports_pass(self):
        self.assertIsNone(refusal(whole_report()))
        for mode in ("basic", "remote_access"):
            for row in VOCAB.ras_steps[mode]:
                with self.subTest(mode=mode, outcome=row["outcome"]):
                    self.assertIsNone(refusal(passed_report(mode, row["outcome"], row["code"])))

    def test_contradictions(self):
        def changed(edit):
            r = whole_report()
            edit(r)
            return r

        exits = VOCAB.exits
        cases = [
            ("first line not the mode's heading",
             changed(lambda r: r["lines"].pop(0)), "the first line is not its heading"),
            ("summary against lines",
             changed(lambda r: r["summary"].update(basic="can_introduce")),
             "the summary says can_introduce/None, the lines say blocked/None"),
            ("exit status of a favourable run",
             changed(lambda r: r.update(exit_status=exits["kExitVerdict"])),
             "exit status %d for lines that make it %d"
             % (exits["kExitVerdict"], exits["kExitUnfavourable"])),
            ("terminated with a verdict's status",
             changed(lambda r: r.update(outcome="terminated")), "outcome terminated"),
            ("a verdict with the terminated status",
             changed(lambda r: r.update(exit_status=exits["kExitTerminated"])),
             "outcome verdict with exit status %d" % exits["kExitTerminated"]),
            ("failed check not the first failure",
             changed(lambda r: r["summary"].update(failed_check={"stage": "http", "row": 1})),
             "the failed check http/1 is not the first stage that failed"),
            ("no failed check",
             changed(lambda r: r["summary"].update(failed_check=None)),
             "the failed check missing"),
        ]
        for name, report, want in cases:
            with self.subTest(name):
                got = refusal(report)
                self.assertIsNotNone(got)
                self.assertIn(want, got)

    def test_web_order_failed_is_unfavourable(self):
        """Both parts favourable, but the web-order report failed: the run
        ends unfavourable, with no failed stage of the test."""
        i, exits = VOCAB.ids, VOCAB.exits
        report = passed_report("basic", VOCAB.ras["RAS_RESULT_OK"], VOCAB.ras_passed())
        report["lines"].append({"id": i["IDS_WEB_ORDER_FAILED"], "text": "w"})
        report["stages"].append(stage("web_order", result=0))
        report["summary"]["failed_check"] = {"stage": "web_order", "row": 1}
        self.assertIn("exit status %d for lines that make it %d"
                      % (exits["kExitVerdict"], exits["kExitUnfavourable"]), refusal(report))
        report["exit_status"] = exits["kExitUnfavourable"]
        self.assertIsNone(refusal(report))

    def test_summary_of_the_lines(self):
        """What the lines make of the summary: each part's first verdict
        line counts; a failed web-order report makes the run unfavourable."""
        i = VOCAB.ids
        basic, option = i["IDS_HEADING_BASIC"], i["IDS_HEADING_OPTION"]
        cases = [
            ([basic, i["IDS_HTTP_REFUSED"]], "basic", ("blocked", None, True)),
            ([basic, i["IDS_DIAG_ERROR"]], "basic", ("error", None, True)),
            ([basic], "basic", ("error", None, False)),
            ([basic, i["IDS_ALREADY_INSTALLED"], option, i["IDS_RAS_OK"]], "basic",
             ("installed", "available", False)),
            ([basic, i["IDS_CAN_INTRODUCE"], option, i["IDS_RAS_OK"],
              i["IDS_WEB_ORDER_FAILED"]], "basic", ("can_introduce", "available", True)),
            ([basic, i["IDS_CAN_INTRODUCE"], option], "basic", ("can_introduce", "error", False)),
            ([option, i["IDS_RAS_OPTION_OK"], i["IDS_DIAG_ERROR"]], "remote_access",
             (None, "available", True)),
            ([option], "remote_access", (None, "error", False)),
        ]
        for ids, mode, want in cases:
            with self.subTest(ids=ids):
                report = {"mode": mode, "lines": [{"id": n, "text": ""} for n in ids]}
                self.assertEqual(bundle.summarize(report, VOCAB), want)

    def test_remote_access_codes(self):
        """A verdict code that is not the one the program gives the outcome
        in that mode is refused; an outcome the mode does not know has the
        code of any other failure."""
        for mode in ("basic", "remote_access"):
            for row in VOCAB.ras_steps[mode]:
                others = {r["code"] for m in VOCAB.ras_steps.values() for r in m} - {row["code"]}
                for wrong in sorted(others):
                    with self.subTest(mode=mode, outcome=row["outcome"], code=wrong):
                        got = refusal(passed_report(mode, row["outcome"], wrong))
                        self.assertIsNotNone(got)

    def test_vocabulary_agrees_with_itself(self):
        """The remote-access rows name one verdict per line, and every
        mode's rows have every outcome of the plan."""
        seen = {}
        for mode, rows in VOCAB.ras_steps.items():
            self.assertEqual(sorted(r["outcome"] for r in rows), sorted(VOCAB.ras.values()))
            for r in rows:
                self.assertEqual(seen.setdefault(r["line"], r["verdict"]), r["verdict"])


def main():
    global VOCAB
    if len(sys.argv) < 2:
        sys.exit("usage: test_bundle.py VOCABULARY [unittest arguments]")
    with open(sys.argv[1], encoding="utf-8") as f:
        VOCAB = bundle.Vocabulary(json.load(f))
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)


if __name__ == "__main__":
    main()
