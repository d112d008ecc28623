#!/usr/bin/python3
"""OAuth 2.0 token endpoint stub for the integration tests, with the token
introspection that dovecot's oauth2 passdb and the SMTP sink ask.

HTTPS (--port), POST /token with a form body:
  grant_type=client_credentials with client_id and client_secret, or
  grant_type=refresh_token with the current refresh_token (client_id and,
  when given, client_secret must match). The answer is
  {"access_token", "token_type": "Bearer", "expires_in"} plus a new
  "refresh_token" when rotation is on; a refusal is 400 (401 for
  invalid_client) with "error" and "error_description". A refresh token
  that was rotated away and comes back revokes the grant, as strict
  providers do: every refresh fails until /control/reset.

HTTP on 127.0.0.1 (--control-port), for the peers and the tests:
  POST /introspect/USER (form token=...): {"active": ..., "username": USER}
  POST /control (JSON object) changes how tokens are issued:
    "expires_in": seconds (0: dead on arrival), or null for answers without
                  it and tokens that never expire (default 3600)
    "rotate": true to issue a new refresh token with every refresh
    "refuse": an OAuth error code to refuse every token request with, or null
  POST /control/revoke: every access token issued so far turns inactive
  POST /control/reset: everything as at the start

Every token request is stored as token-NNNN.json (grant, client id, scope,
which refresh token it sent: "current", "retired" or "unknown", the status
and the serial of the token issued) and every introspection as
introspect-NNNN.json (user, serial, active); never a secret. Client id,
secret and the first refresh token come from the environment (STUB_CLIENT_ID,
STUB_CLIENT_SECRET, STUB_REFRESH_TOKEN), never from the command line."""
import argparse
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULTS = {"expires_in": 3600, "rotate": False, "refuse": None}


class State:
    def __init__(self, folder, client_id, client_secret, refresh_token):
        self.lock = threading.Lock()
        self.folder = folder
        self.client_id = client_id
        self.client_secret = client_secret
        self.first_refresh = refresh_token
        self.counter = 0
        self.reset()

    def reset(self):
        self.control = dict(DEFAULTS)
        self.refresh = self.first_refresh
        self.retired = set()
        self.tokens = {}  # access token -> {"serial", "expires", "active"}
        self.serial = 0

    def record(self, prefix, entry):
        self.counter += 1
        path = os.path.join(self.folder, "%s-%04d.json" % (prefix, self.counter))
        with open(path + ".tmp", "w") as f:
            json.dump(entry, f, indent=1)
        os.replace(path + ".tmp", path)

    def token_request(self, form):
        """(status, answer) for one request to /token."""
        grant = form.get("grant_type", "")
        entry = {"grant_type": grant, "client_id": form.get("client_id"),
                 "scope": form.get("scope")}
        status, answer = self.issue(form, grant, entry)
        entry["status"] = status
        entry["serial"] = self.serial if status == 200 else None
        self.record("token", entry)
        return status, answer

    def issue(self, form, grant, entry):
        if self.control["refuse"]:
            error = self.control["refuse"]
            return (401 if error == "invalid_client" else 400,
                    refusal(error, "refused by the test at %s" % time.strftime("%H:%M:%S")))
        if form.get("client_id") != self.client_id:
            return 401, refusal("invalid_client", "unknown client")
        if grant == "client_credentials":
            if form.get("client_secret") != self.client_secret:
                return 401, refusal("invalid_client", "bad client secret")
        elif grant == "refresh_token":
            if "client_secret" in form and form["client_secret"] != self.client_secret:
                return 401, refusal("invalid_client", "bad client secret")
            sent = form.get("refresh_token")
            if sent and sent == self.refresh:
                entry["refresh_token"] = "current"
            elif sent in self.retired:
                entry["refresh_token"] = "retired"
                self.refresh = None  # the grant is revoked
                return 400, refusal("invalid_grant", "refresh token reused; grant revoked")
            else:
                entry["refresh_token"] = "unknown"
                return 400, refusal("invalid_grant", "unknown refresh token")
        else:
            return 400, refusal("unsupported_grant_type", grant)
        self.serial += 1
        token = "at%d-%s" % (self.serial, secrets.token_urlsafe(16))
        lifetime = self.control["expires_in"]
        self.tokens[token] = {"serial": self.serial, "active": True,
                              "expires": None if lifetime is None else time.time() + lifetime}
        answer = {"access_token": token, "token_type": "Bearer"}
        if lifetime is not None:
            answer["expires_in"] = lifetime
        if grant == "refresh_token" and self.control["rotate"]:
            self.retired.add(self.refresh)
            self.refresh = "rt%d-%s" % (self.serial, secrets.token_urlsafe(16))
            answer["refresh_token"] = self.refresh
        return 200, answer

    def introspect(self, user, token):
        known = self.tokens.get(token)
        active = bool(known and known["active"] and
                      (known["expires"] is None or known["expires"] > time.time()))
        self.record("introspect", {"user": user, "active": active,
                                   "serial": known["serial"] if known else None})
        return {"active": active, "username": user} if active else {"active": False}


def refusal(error, description):
    return {"error": error, "error_description": description}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # bodies carry secrets: no request log
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        path = urllib.parse.urlsplit(self.path).path
        state = self.server.state
        with state.lock:
            status, answer = self.route(state, path, body)
        data = json.dumps(answer).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def route(self, state, path, body):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}
        if self.server.role == "token":
            if path == "/token":
                return state.token_request(form)
            return 404, {}
        if path.startswith("/introspect/"):
            return 200, state.introspect(path[len("/introspect/"):], form.get("token", ""))
        if path == "/control":
            changes = json.loads(body or "{}")
            unknown = set(changes) - set(DEFAULTS)
            if unknown:
                return 400, {"unknown": sorted(unknown)}
            state.control.update(changes)
            return 200, state.control
        if path == "/control/revoke":
            for known in state.tokens.values():
                known["active"] = False
            return 200, {}
        if path == "/control/reset":
            state.reset()
            return 200, {}
        return 404, {}


def serve(port, role, state, tls=None):
    httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    httpd.daemon_threads = True
    httpd.role = role
    httpd.state = state
    if tls:
        httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    return httpd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--control-port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    args = ap.parse_args()
    state = State(args.folder, os.environ.pop("STUB_CLIENT_ID"),
                  os.environ.pop("STUB_CLIENT_SECRET"), os.environ.pop("STUB_REFRESH_TOKEN"))
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    serve(args.port, "token", state, tls)
    serve(args.control_port, "control", state)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    done.wait()
    sys.exit(0)


if __name__ == "__main__":
    main()
