#!/usr/bin/python3
"""SMTP sink for the integration tests: STARTTLS, AUTH (required, over TLS
only), and every accepted message stored as NNNN.eml (the bytes as sent, dot
transparency removed) with NNNN.json (envelope, login and mechanism) beside
it. AUTH takes the password (PLAIN, LOGIN) or an OAuth 2.0 access token
(XOAUTH2, OAUTHBEARER) that the token stub's introspection (--introspect)
says is active.

Recipients at reject.test are refused with 550, at tempfail.test with 451;
a message to a recipient at datareject.test is refused at the end of DATA
with 554, at datatempfail.test with 451, so tests can see every kind of
refusal. The mode file (--mode-file), read at each connection, turns the
whole server away while it says so: "greeting" refuses the connection in the
greeting (554), "starttls" refuses STARTTLS (454). The password comes from
the environment (SINK_PASSWORD), never from the command line."""
import argparse
import asyncio
import base64
import binascii
import json
import os
import signal
import ssl
import urllib.parse
import urllib.request

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder, user, introspect):
        self.folder = folder
        self.user = user
        self.introspect = introspect
        self.count = len([n for n in os.listdir(folder) if n.endswith(".eml")])

    async def auth_XOAUTH2(self, server, args):
        # "user=U\x01auth=Bearer T\x01\x01"
        return await self.bearer_login(server, args, "XOAUTH2", lambda fields: fields.get("user"))

    async def auth_OAUTHBEARER(self, server, args):
        # "n,a=U,\x01host=H\x01port=P\x01auth=Bearer T\x01\x01"
        def user(fields):
            header = fields.get("gs2", "").split(",")
            return header[1][2:] if len(header) > 1 and header[1].startswith("a=") else None
        return await self.bearer_login(server, args, "OAUTHBEARER", user)

    async def bearer_login(self, server, args, mechanism, user_of):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                return AuthResult(success=False, handled=False)
        else:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        parts = blob.decode("utf-8", "replace").split("\x01")
        fields = {"gs2": parts[0]}
        for part in parts:
            key, _, value = part.partition("=")
            fields.setdefault(key, value)
        token = fields.get("auth", "")
        ok = (user_of(fields) == self.user and token.startswith("Bearer ")
              and self.active(token[len("Bearer "):]))
        if ok:
            server.session.mechanism = mechanism
        # handled=False: aiosmtpd answers a failure with 535.
        return AuthResult(success=ok, handled=False, auth_data=self.user if ok else None)

    def active(self, token):
        data = urllib.parse.urlencode({"token": token}).encode()
        with urllib.request.urlopen(self.introspect, data=data, timeout=10) as answer:
            return json.load(answer).get("active") is True

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        domain = address.rpartition("@")[2].lower()
        if domain == "reject.test":
            return "550 5.1.1 Mailbox unavailable"
        if domain == "tempfail.test":
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        domains = {a.rpartition("@")[2].lower() for a in envelope.rcpt_tos}
        if "datareject.test" in domains:
            return "554 5.6.0 Message refused"
        if "datatempfail.test" in domains:
            return "451 4.3.0 Message deferred"
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data,
            "mechanism": getattr(session, "mechanism", None),
            "tls": session.ssl is not None,
        }
        write_atomic(base + ".json", json.dumps(meta, indent=1).encode())
        write_atomic(base + ".eml", envelope.original_content)
        return "250 2.0.0 Message accepted"


class ControlledSMTP(SMTP):
    """The sink's SMTP session, turned away as the mode file says."""

    def __init__(self, *args, mode_file, **kwargs):
        super().__init__(*args, **kwargs)
        self.mode = read_mode(mode_file)

    async def _handle_client(self):
        if self.mode == "greeting":
            await self.push("554 5.3.2 No SMTP service here")
            self.transport.close()
            return
        await super()._handle_client()

    async def smtp_STARTTLS(self, arg):
        if self.mode == "starttls":
            await self.push("454 4.7.0 TLS not available")
            return
        await super().smtp_STARTTLS(arg)


def read_mode(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def write_atomic(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        if ok:
            session.mechanism = mechanism
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)
    return authenticate


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--introspect", required=True, help="the token stub's introspection URL")
    ap.add_argument("--mode-file", required=True)
    args = ap.parse_args()
    password = os.environ.pop("SINK_PASSWORD")

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    handler = Sink(args.folder, args.user, args.introspect)

    def factory():
        return ControlledSMTP(handler, hostname="sink.karrowin.test", tls_context=tls,
                              authenticator=make_authenticator(args.user, password),
                              auth_required=True, auth_require_tls=True,
                              mode_file=args.mode_file)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", args.port))
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
