#!/usr/bin/python3
"""SMTP sink for the integration tests: STARTTLS, AUTH (required, over TLS
only), and every accepted message stored as NNNN.eml (the bytes as sent, dot
transparency removed) with NNNN.json (envelope) beside it.

Recipients at reject.test are refused with 550, at tempfail.test with 451,
so tests can see both kinds of refusal. The password comes from the
environment (SINK_PASSWORD), never from the command line."""
import argparse
import asyncio
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = len([n for n in os.listdir(folder) if n.endswith(".eml")])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        domain = address.rpartition("@")[2].lower()
        if domain == "reject.test":
            return "550 5.1.1 Mailbox unavailable"
        if domain == "tempfail.test":
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data,
            "tls": session.ssl is not None,
        }
        write_atomic(base + ".json", json.dumps(meta, indent=1).encode())
        write_atomic(base + ".eml", envelope.original_content)
        return "250 2.0.0 Message accepted"


def write_atomic(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)
    return authenticate


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    args = ap.parse_args()
    password = os.environ.pop("SINK_PASSWORD")

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    handler = Sink(args.folder)

    def factory():
        return SMTP(handler, hostname="sink.karrowin.test", tls_context=tls,
                    authenticator=make_authenticator(args.user, password),
                    auth_required=True, auth_require_tls=True)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", args.port))
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
