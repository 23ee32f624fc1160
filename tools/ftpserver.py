#!/usr/bin/python3
"""A small FTP server on pyftpdlib, for the tests and the try-out web space.

One user with a home folder, on a free loopback port that it prints on its
first line of output. With --log, every command it receives goes to that
file, one a line (the password masked). Options inject faults for tests.
With --tls-cert it speaks FTPS: explicit TLS offered (AUTH TLS), required on
control and data, or implicit (TLS from the first byte, before the 220).
The password comes from --password or, better, the environment variable
named by --password-env, so it does not show in the process list.
"""
import argparse
import logging
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler
from pyftpdlib.servers import FTPServer, ThreadedFTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--home', required=True)
    p.add_argument('--user', default='user')
    p.add_argument('--password', default='secret')
    p.add_argument('--password-env', default='')
    p.add_argument('--port', type=int, default=0)
    p.add_argument('--log', default='')
    p.add_argument('--readonly', action='append', default=[],
                   help='a folder below home where nothing may be written')
    p.add_argument('--drop-on', default='',
                   help='close the connection when this command line arrives, e.g. "STOR velcnt.php" or, '
                        'in one folder only, "/vel_cgi/velcnt:LIST"')
    p.add_argument('--drop-times', type=int, default=1)
    p.add_argument('--stall-on', default='', help='stop answering when this command line arrives (as --drop-on)')
    p.add_argument('--no-mlst', action='store_true', help='a FEAT reply without MLST')
    p.add_argument('--silent', action='store_true', help='accept connections but never greet')
    p.add_argument('--refuse', action='append', default=[],
                   help='answer a command with a fixed reply instead of doing it: "[/folder:]COMMAND=REPLY", '
                        'e.g. "/vel_cgi/velcnt:LIST=425 No data connection." or "SITE CHMOD=550 Not allowed."')
    p.add_argument('--rename-keeps-target', action='store_true',
                   help='RNTO refuses a name that exists, as IIS does')
    p.add_argument('--endless-list', action='store_true', help='a LIST reply that never ends')
    p.add_argument('--trickle-list', action='store_true', help='a LIST reply of 4 bytes a second, never ending')
    p.add_argument('--delay-ms', type=int, default=0,
                   help='wait this long before each reply, as a distant host seems to (one client at a time)')
    p.add_argument('--idle-timeout', type=float, default=0,
                   help='close a control connection idle this many seconds (421 first), as hosts do after minutes')
    p.add_argument('--tls-cert', default='', help='a PEM certificate (chain): the server offers TLS')
    p.add_argument('--tls-key', default='', help='its PEM private key, when not in --tls-cert')
    p.add_argument('--tls', choices=('offered', 'required', 'implicit'), default='offered',
                   help='with --tls-cert: AUTH TLS offered, required on control and data, or TLS at once')
    p.add_argument('--tls-once', action='store_true',
                   help='with --tls-cert: AUTH TLS is taken on the first connection only, refused on later ones')
    args = p.parse_args()

    if args.silent:
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(8)
        print(listener.getsockname()[1], flush=True)
        held = []
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    logging.basicConfig(level=logging.WARNING)
    password = os.environ.get(args.password_env, '') if args.password_env else args.password
    log = open(args.log if args.log else os.devnull, 'a', buffering=1, encoding='utf-8', errors='backslashreplace')
    state = {'drops': args.drop_times, 'connections': 0}

    def rule(text):
        """"[/folder:]command line" as (folder or None, upper-case command line)."""
        folder = None
        if text.startswith('/'):
            folder, text = text.split(':', 1)
        return folder, text.upper()

    refusals = []
    for refusal in args.refuse:
        command, reply = refusal.split('=', 1)
        refusals.append(rule(command) + (reply,))
    drop_rule = rule(args.drop_on) if args.drop_on else None
    stall_rule = rule(args.stall_on) if args.stall_on else None

    def endless_lines():
        n = 0
        while True:
            n += 1
            yield b'-rw-r--r--   1 user     user            3 Dec 13 01:42 file%09d.txt\r\n' % n

    def trickle():
        while True:
            time.sleep(1)
            yield b'-rw-'

    if args.tls_cert:
        # Needs python3-openssl.
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # curl starts the data connection's handshake at once, before
            # the transfer command; pyftpdlib would take that early read for
            # a hang-up and close the connection.
            def readable(self):
                return True if self._ssl_accepting else TLS_DTPHandler.readable(self)

        Base = TLS_FTPHandler
        Base.dtp_handler = DataHandler
        Base.certfile = args.tls_cert
        Base.keyfile = args.tls_key or None
        Base.tls_control_required = Base.tls_data_required = args.tls in ('required', 'implicit')
        # Clients resume the control connection's TLS session on the data
        # connections; without a session id context OpenSSL refuses that.
        Base.get_ssl_context().set_session_id(b'ftpserver')
    else:
        Base = FTPHandler

    class Handler(Base):
        # Names are bytes on the wire and on disk; keep them as they are.
        unicode_errors = 'surrogateescape'
        # A refused login is answered at once, not after the usual delay.
        auth_failed_timeout = 0.1

        def matches(self, rule, line, prefix=False):
            folder, command = rule
            said = line.upper()
            if not (said.startswith(command) if prefix else said == command):
                return False
            # Before the login there is no folder yet.
            return folder is None or (self.fs is not None and (self.fs.cwd.rstrip('/') or '/') == folder)

        def pre_process_command(self, line, cmd, arg):
            shown = 'PASS ****' if cmd == 'PASS' else line
            log.write(shown + '\n')
            if drop_rule and self.matches(drop_rule, line) and state['drops'] > 0:
                state['drops'] -= 1
                self.close()
                return
            if args.tls_once and cmd == 'AUTH' and self.tls_once_later:
                self.respond('502 TLS is not offered.')
                return
            if stall_rule and self.matches(stall_rule, line):
                time.sleep(3600)
            for folder, command, reply in refusals:
                if self.matches((folder, command), line, prefix=True):
                    self.respond(reply)
                    return
            return Base.pre_process_command(self, line, cmd, arg)

        def respond(self, resp, *rest, **named):
            if args.delay_ms > 0:
                time.sleep(args.delay_ms / 1000.0)
            return Base.respond(self, resp, *rest, **named)

        def handle(self):
            state['connections'] += 1
            self.tls_once_later = state['connections'] > 1
            if args.tls_cert and args.tls == 'implicit':
                # The greeting goes out after the handshake, inside TLS.
                self.secure_connection(self.ssl_context)
            return Base.handle(self)

        def handle_timeout(self):
            # Logged, so that a test can wait for the close rather than sleep.
            log.write('<idle close>\n')
            return Base.handle_timeout(self)

        def ftp_RNTO(self, path):
            if args.rename_keeps_target and os.path.lexists(path):
                self.respond('550 Cannot create a file when that file already exists.')
                return
            return Base.ftp_RNTO(self, path)

        def ftp_LIST(self, path):
            if args.endless_list or args.trickle_list:
                producer = BufferedIteratorProducer(trickle() if args.trickle_list else endless_lines())
                if args.trickle_list:
                    producer.loops = 1
                self.push_dtp_data(producer, isproducer=True, cmd='LIST')
                return path
            return Base.ftp_LIST(self, path)

    if args.no_mlst:
        Handler.proto_cmds = {k: v for k, v in Base.proto_cmds.items() if k not in ('MLST', 'MLSD')}

    authorizer = DummyAuthorizer()
    home = os.path.abspath(args.home)
    authorizer.add_user(args.user, password, home, perm='elradfmwMT')
    for folder in args.readonly:
        authorizer.override_perm(args.user, os.path.join(home, folder), perm='elr', recursive=True)
    Handler.authorizer = authorizer
    Handler.banner = 'test server ready'
    if args.idle_timeout > 0:
        Handler.timeout = args.idle_timeout

    Handler.passive_ports = None
    # A trickling or stalled reply blocks its own connection only, as on a
    # real server.
    server_class = ThreadedFTPServer if args.trickle_list or args.stall_on else FTPServer
    server = server_class(('127.0.0.1', args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == '__main__':
    sys.exit(main())
