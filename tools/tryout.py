#!/usr/bin/python3
"""A try-out web space on this machine, for VelCounter without rented space.

Starts an FTP server and a PHP web server on loopback ports, both serving one
folder in the user's data directory, prints how to reach them, then runs the
program (or, with --serve-only, waits) and stops both servers at the end.
When PHP or pyftpdlib is missing it names the packages to install and runs
the program alone.

The web server runs PHP as a rented host does: no prepend file, PHP's default
character set (UTF-8) and every error shown, so what works here works there.
"""
import argparse
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# The page of the try-out site, written at build time by the program's own
# code (tools/tryoutpage.cpp), so its counter frame is the tag the user pastes.
INDEX_PAGE = os.path.join(HERE, 'tryout-index.html')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def data_home():
    base = os.environ.get('XDG_DATA_HOME') or os.path.join(os.path.expanduser('~'), '.local', 'share')
    return os.path.join(base, 'velcounter', 'tryout')


def missing_packages():
    missing = []
    if not shutil.which('php'):
        missing.append('php-cli')
    # The FTP server runs on the system's Python, so ask that one.
    if subprocess.call(['/usr/bin/python3', '-c', 'import pyftpdlib'],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        missing.append('python3-pyftpdlib')
    return missing


def report_missing(packages):
    names = ' '.join(packages)
    sys.stderr.write(
        'お試しサイトに必要なパッケージがありません: %s\n'
        'インストールするには: sudo apt install %s\n'
        'The try-out web space needs packages that are not installed: %s\n'
        'To install them: sudo apt install %s\n' % (names, names, names, names))
    sys.stderr.flush()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument('--program', help='the velcounter executable to run')
    p.add_argument('--serve-only', action='store_true', help='run the servers until interrupted')
    p.add_argument('--folder', default=data_home(), help='where the web space lives')
    p.add_argument('--user', default='velcounter')
    args = p.parse_args()

    missing = missing_packages()
    if missing:
        report_missing(missing)
        if args.serve_only or not args.program:
            return 1
        sys.stderr.write('プログラムだけを起動します。\nStarting the program alone.\n')
        sys.stderr.flush()
        # Started from the desktop menu nobody reads this output: the program
        # tells the user in its window.
        os.execve(args.program, [args.program], dict(os.environ, VELCOUNTER_TRYOUT_MISSING=' '.join(missing)))

    site = os.path.join(args.folder, 'site')
    os.makedirs(site, exist_ok=True)
    # The page is the user's once written: the counter's tag placed in it
    # stays from one start to the next.
    try:
        if not os.path.exists(os.path.join(site, 'index.html')):
            shutil.copyfile(INDEX_PAGE, os.path.join(site, 'index.html'))
    except OSError as e:
        sys.stderr.write('tryout.py: %s: %s (build the project first)\n' % (INDEX_PAGE, e.strerror))
        return 1

    password = secrets.token_urlsafe(12)
    env = dict(os.environ, VELCOUNTER_TRYOUT_PASSWORD=password)
    ftp = subprocess.Popen(
        ['/usr/bin/python3', os.path.join(HERE, 'ftpserver.py'), '--home', site, '--user', args.user,
         '--password-env', 'VELCOUNTER_TRYOUT_PASSWORD'],
        stdout=subprocess.PIPE, env=env, text=True)
    ftp_port = int(ftp.stdout.readline())

    web_port = free_port()
    web = subprocess.Popen(
        ['php', '-S', '127.0.0.1:%d' % web_port, '-t', site,
         '-d', 'auto_prepend_file=', '-d', 'display_errors=1', '-d', 'error_reporting=-1', '-d', 'log_errors=0'],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for_port(web_port)

    print('=' * 60)
    print('VelCounter try-out web space (on this machine only)')
    print('  FTP host : 127.0.0.1:%d' % ftp_port)
    print('  user     : %s' % args.user)
    print('  password : %s' % password)
    print('  site     : http://127.0.0.1:%d/' % web_port)
    print('             (also the address for 詳細設定 > 設置先のWebアドレス, used by 動作確認)')
    print('  folder   : %s' % site)
    print('=' * 60, flush=True)

    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    status = 0
    try:
        if args.serve_only or not args.program:
            signal.pause()
        else:
            # The program fills in the login itself and keeps the try-out's
            # settings apart from the user's own.
            status = subprocess.call([args.program], env=dict(
                os.environ,
                VELCOUNTER_TRYOUT_FTP_HOST='127.0.0.1:%d' % ftp_port,
                VELCOUNTER_TRYOUT_USER=args.user,
                VELCOUNTER_TRYOUT_PASSWORD=password,
                VELCOUNTER_TRYOUT_SITE='http://127.0.0.1:%d/' % web_port,
                VELCOUNTER_TRYOUT_SETTINGS=os.path.join(args.folder, 'settings')))
    except KeyboardInterrupt:
        pass
    finally:
        ftp.terminate()
        os.killpg(web.pid, signal.SIGTERM)
        ftp.wait(10)
        web.wait(10)
    return status


if __name__ == '__main__':
    sys.exit(main())
