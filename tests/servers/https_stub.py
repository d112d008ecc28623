#!/usr/bin/python3
"""HTTPS stub of the SMS gateway for the integration tests.

POST (form body) or GET (query) to /sms/json answers the way the gateway
does: a compact JSON object whose first message has "status" "0" on
success, or a non-zero status with an "error-text". Key and secret are
checked ("4", "Bad Credentials"); a missing "to" gives "2"; a "to" that is
not digits gives "3". /stall (and any path under it) answers only after 30
seconds (a gateway that hangs after the connection stood). Any other path answers 404. Every request is stored as
NNNN.json (method, path, query, content type, body) in the folder.
Key and secret come from the environment (STUB_API_KEY, STUB_API_SECRET),
never from the command line."""
import argparse
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Gateway(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = 0
    lock = threading.Lock()

    def log_message(self, fmt, *args):  # keep the query (and its secrets) out of logs
        pass

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.handle_request(self.rfile.read(length))

    def handle_request(self, body):
        url = urllib.parse.urlsplit(self.path)
        self.record(url, body)
        if url.path == "/stall" or url.path.startswith("/stall/"):
            time.sleep(30)
        if url.path != "/sms/json":
            self.answer(404, b"<html><body>Not Found</body></html>", "text/html")
            return
        text = body.decode("utf-8", "replace") if body else url.query
        form = urllib.parse.parse_qs(text, keep_blank_values=True)
        first = {k: v[0] for k, v in form.items()}
        self.answer(200, json.dumps(gateway_answer(first), separators=(",", ":")).encode(),
                    "application/json")

    def record(self, url, body):
        with Gateway.lock:
            Gateway.counter += 1
            n = Gateway.counter
        entry = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "content_type": self.headers.get("Content-Type"),
            "user_agent": self.headers.get("User-Agent"),
            "body": body.decode("utf-8", "replace"),
        }
        path = os.path.join(self.server.folder, "%04d.json" % n)
        with open(path + ".tmp", "w") as f:
            json.dump(entry, f, indent=1)
        os.replace(path + ".tmp", path)

    def answer(self, code, data, ctype):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def gateway_answer(form):
    server = Gateway.server_settings
    if form.get("api_key") != server["key"] or form.get("api_secret") != server["secret"]:
        return {"message-count": "1", "messages": [{"status": "4", "error-text": "Bad Credentials"}]}
    to = form.get("to", "")
    if not to:
        return {"message-count": "1", "messages": [{"status": "2", "error-text": "Missing to param"}]}
    if not to.lstrip("+").isdigit():
        return {"message-count": "1", "messages": [{"status": "3", "error-text": "Invalid to param"}]}
    return {"message-count": "1", "messages": [{
        "to": to.lstrip("+"), "message-id": "0A0000000123ABCD1", "status": "0",
        "remaining-balance": "3.14159265", "message-price": "0.03330000",
        "network": "12345"}]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    args = ap.parse_args()
    Gateway.server_settings = {"key": os.environ.pop("STUB_API_KEY"),
                               "secret": os.environ.pop("STUB_API_SECRET")}
    Gateway.counter = len([n for n in os.listdir(args.folder) if n.endswith(".json")])

    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Gateway)
    httpd.daemon_threads = True
    httpd.folder = args.folder
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)
    httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    httpd.serve_forever()


if __name__ == "__main__":
    main()
