#!/usr/bin/python3
"""A loopback FTP server for the attachment tests, the benchmarks and the demo.

Listens on 127.0.0.1 on a port the system chooses, serves --home to one user,
and prints "PORT <n>" (and "CERT <path>" with --tls) on its first lines; with
--ready FILE it writes them to that file as well (complete when it appears). Every
command line it receives goes to --log (the password masked), so a test can
tell that nothing reached the server. Runs until it is killed.

--encoding gbk      command arguments (file names) are GBK bytes
--tls               AUTH TLS with a self-signed certificate for 127.0.0.1
--fault NAME        size550   SIZE answers 550
                    abort421  RETR: 421 on the control connection after 64 KiB
                    dropdata  RETR: data connection closed after 64 KiB, 226 sent
                    nocrlf    SIZE: a reply without line end, then silence
                    longline  SIZE: a reply line of 1 MiB
                    stall     RETR: data stops after 64 KiB, nothing more sent
                    slow      RETR: 20 ms between pieces of data
"""
import argparse
import datetime
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

FAULT_AFTER = 64 * 1024


def make_certificate(folder):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(int(datetime.datetime.now().timestamp()))
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(24 * 3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1"),
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
    ])
    cert.sign(key, "sha256")
    path = os.path.join(folder, "server.pem")
    with open(path, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--home", required=True)
    ap.add_argument("--user", default="kw")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--log")
    ap.add_argument("--encoding", default="utf8")
    ap.add_argument("--tls", action="store_true")
    ap.add_argument("--fault", default="")
    ap.add_argument("--ready")
    args = ap.parse_args()

    log = open(args.log, "a", buffering=1, encoding="utf-8", errors="replace") if args.log else None
    fault = args.fault

    class FaultyDTP(TLS_DTPHandler if args.tls else DTPHandler):
        def send(self, data):
            if fault == "slow":
                time.sleep(0.02)
                data = data[:16384]
            sent = super().send(data)
            if fault in ("abort421", "dropdata", "stall") and self.tot_bytes_sent >= FAULT_AFTER:
                if fault == "abort421":
                    self.cmd_channel.respond("421 Service not available, closing control connection.")
                    self.cmd_channel.close()
                elif fault == "dropdata":
                    self.transfer_finished = True
                    self.close()
                else:
                    self.del_channel()  # nothing more is ever sent on either connection
            return sent

        def readable(self):
            # The handler closes a data connection that is readable before
            # its transfer command; a TLS handshake needs to read before it,
            # as clients connect right after the PASV or EPSV reply.
            if args.tls and not self.receive and not self._initialized:
                return self._ssl_accepting or self._ssl_want_read
            return super().readable()

    base = TLS_FTPHandler if args.tls else FTPHandler

    class Handler(base):
        dtp_handler = FaultyDTP
        use_sendfile = False  # every byte goes through FaultyDTP.send
        timeout = 600

        def decode(self, data):
            return data.decode(args.encoding, "strict")

        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(("PASS ******" if cmd == "PASS" else line) + "\n")
            if cmd == "SIZE" and fault == "size550":
                self.respond("550 Could not get file size.")
                return
            if cmd == "SIZE" and fault == "nocrlf":
                self.push(b"213 1")
                return
            if cmd == "SIZE" and fault == "longline":
                self.push(b"213 " + b"1" * (1024 * 1024) + b"\r\n")
                return
            return super().pre_process_command(line, cmd, arg)

    if args.tls:
        Handler.certfile = make_certificate(os.path.dirname(os.path.abspath(args.log or args.home)))
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if fault == "stall":
        FaultyDTP.timeout = 0  # the server never kicks the client off

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), Handler)
    ready = "PORT %d\n" % server.address[1]
    if args.tls:
        ready += "CERT %s\n" % Handler.certfile
    sys.stdout.write(ready)
    sys.stdout.flush()
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write(ready)
        os.rename(args.ready + ".tmp", args.ready)
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
