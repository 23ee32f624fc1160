#!/usr/bin/python3
"""A small FTP server on pyftpdlib, for the tests and the try-out web space.

One user with a home folder, on a free loopback port that it prints on its
first line of output. With --log, every command it receives goes to that
file, one a line (the password masked). Options inject faults for tests.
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
from pyftpdlib.handlers import FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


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
                   help='close the connection when this command line arrives, e.g. "STOR velcnt.php"')
    p.add_argument('--drop-times', type=int, default=1)
    p.add_argument('--stall-on', default='', help='stop answering when this command line arrives')
    p.add_argument('--no-mlst', action='store_true', help='a FEAT reply without MLST')
    p.add_argument('--silent', action='store_true', help='accept connections but never greet')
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
    state = {'drops': args.drop_times}

    class Handler(FTPHandler):
        # Names are bytes on the wire and on disk; keep them as they are.
        unicode_errors = 'surrogateescape'
        # A refused login is answered at once, not after the usual delay.
        auth_failed_timeout = 0.1

        def pre_process_command(self, line, cmd, arg):
            shown = 'PASS ****' if cmd == 'PASS' else line
            log.write(shown + '\n')
            if args.drop_on and line == args.drop_on and state['drops'] > 0:
                state['drops'] -= 1
                self.close()
                return
            if args.stall_on and line == args.stall_on:
                time.sleep(3600)
            return FTPHandler.pre_process_command(self, line, cmd, arg)

    if args.no_mlst:
        Handler.proto_cmds = {k: v for k, v in proto_cmds.items() if k not in ('MLST', 'MLSD')}

    authorizer = DummyAuthorizer()
    home = os.path.abspath(args.home)
    authorizer.add_user(args.user, password, home, perm='elradfmwMT')
    for folder in args.readonly:
        authorizer.override_perm(args.user, os.path.join(home, folder), perm='elr', recursive=True)
    Handler.authorizer = authorizer
    Handler.banner = 'test server ready'

    Handler.passive_ports = None
    server = FTPServer(('127.0.0.1', args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == '__main__':
    sys.exit(main())
