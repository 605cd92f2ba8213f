#!/usr/bin/env python3
"""A stand-in for the forum, its services and the store, for the tests of every web request.

Serves HTTPS (or plain HTTP with --plain) on 127.0.0.1. Replies come from a JSON file that the test
rewrites between requests: {"generation": n, "replies": {"<path>": [reply, ...]}}; each request to a path takes the first reply of
its list, and the last one stays for every later request. A reply is an object with
  "body"       text of the reply (UTF-8),
  "body_file"  path of a file whose bytes are the reply,
  "status"     HTTP status (200),
  "location"   a Location header (for redirects),
  "encoding"   a Content-Encoding header (the body is sent as it is, already encoded),
  "chunks"     number of pieces the body is sent in, "delay" seconds between them,
  "no_length"  true to send no Content-Length.
A path without replies gets an empty 200 reply. Every request is appended to the log file as a block of
lines, each value percent-encoded:
  request
  method <m>
  path <p>
  query <q>
  auth <a>                                   (when an Authorization header came)
  field <name> <value>                       (form posts, in body order)
  part <name> <filename|!> <type|!> <value>  (multipart posts, in body order; ! when absent)
  end
"""

import argparse
import email.parser
import email.policy
import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
CONSUMED = {}


def enc(value):
    if value is None:
        return "!"
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    return urllib.parse.quote(value, safe="")


def multipart_parts(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        filename = part.get_param("filename", header="content-disposition")
        ctype = part.get("Content-Type")
        parts.append((name, filename, ctype, part.get_payload(decode=True) or b""))
    return parts


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        url = urllib.parse.urlsplit(self.path)
        lines = ["request", "method " + self.command, "path " + enc(url.path), "query " + enc(url.query)]
        if self.headers.get("Authorization") is not None:
            lines.append("auth " + enc(self.headers.get("Authorization")))
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            for name, filename, ptype, value in multipart_parts(ctype, body):
                lines.append("part %s %s %s %s" % (enc(name), enc(filename), enc(ptype), enc(value)))
        elif body:
            for name, value in urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True,
                                                      encoding="latin-1"):
                lines.append("field %s %s" % (enc(name.encode("latin-1")), enc(value.encode("latin-1"))))
        lines.append("end")
        with LOCK, open(self.server.options.log, "a") as log:
            log.write("\n".join(lines) + "\n")
        return url.path

    def next_reply(self, path):
        try:
            with open(self.server.options.replies) as f:
                table = json.load(f)
        except (OSError, ValueError):
            table = {}
        replies = table.get("replies", {}).get(path) or [{}]
        with LOCK:
            key = (table.get("generation"), path)
            index = CONSUMED.get(key, 0)
            CONSUMED[key] = index + 1
        return replies[min(index, len(replies) - 1)]

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.record(body)
        reply = self.next_reply(path)
        if "body_file" in reply:
            with open(reply["body_file"], "rb") as f:
                data = f.read()
        else:
            data = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        if "location" in reply:
            self.send_header("Location", reply["location"])
        if "encoding" in reply:
            self.send_header("Content-Encoding", reply["encoding"])
        self.send_header("Content-Type", reply.get("content_type", "text/html"))
        if not reply.get("no_length"):
            self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        chunks = max(1, int(reply.get("chunks", 1)))
        step = max(1, -(-len(data) // chunks))
        for start in range(0, len(data), step):
            if start:
                time.sleep(float(reply.get("delay", 0)))
            try:
                self.wfile.write(data[start:start + step])
                self.wfile.flush()
            except OSError:
                return
        self.close_connection = True

    do_POST = answer
    do_GET = answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--replies", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.options = options
    server.daemon_threads = True
    if not options.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(options.log, "a").close()
    temp = options.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temp, options.port_file)
    # The server ends with the test program that started it, even when that program dies.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
