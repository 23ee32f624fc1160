#!/usr/bin/python3
"""The window as a screen reader sees it, through AT-SPI.

Run inside a private D-Bus session on an X display (ctest does both). Starts
the accessibility bus (at-spi-bus-launcher, which brings at-spi2-registryd),
runs the program from a copy in a temporary folder, then, as a screen
reader's client would, walks the pages １, ２, ３, the about page and 詳細設定:

- every control that takes the keyboard has a name;
- every group is named by its own caption, not by the page around it;
- no empty label and no line carries a name;
- Tab, typed on the keyboard, moves the focus from one named control to the
  next, never to an unnamed part of one.

Pages whose findings are only printed are given with --report-only.
Exits 1 when a checked page has a finding.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

KEY_TAB = 0xff09
KEY_SPACE = 0x20
KEY_ESCAPE = 0xff1b
KEY_RETURN = 0xff0d

# Qt gives a group box the role of a panel.
GROUP_ROLES = {pyatspi.ROLE_PANEL}


def pump(seconds):
    """Lets the events of the accessibility bus in for a while."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(find, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under us while the window starts
            found = None
        if found:
            return found
        pump(0.2)
    return None


def states(acc):
    return acc.getState()


def showing(acc):
    s = states(acc)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def children(acc):
    try:
        return [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return []


def walk(acc, depth=0):
    """Every object in view under acc, with the group (panel) it sits in."""
    out = []

    def visit(node, group):
        if node is None:
            return
        try:
            if not showing(node):
                return
            out.append((node, group))
            role = node.getRole()
            inner = node if role in GROUP_ROLES and node.name else group
        except Exception:
            return
        for child in children(node):
            visit(child, inner)

    visit(acc, None)
    return out


def describe(acc):
    try:
        return '%s 「%s」' % (acc.getRoleName(), acc.name)
    except Exception:
        return '(gone)'


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == name:
            return app
    return None


def find(root, role, name):
    for node, _ in walk(root):
        try:
            if node.getRole() == role and node.name == name:
                return node
        except Exception:
            pass
    return None


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ('press', 'Press', 'click'):
            action.doAction(i)
            return
    action.doAction(0)


def check_tree(root, page_name, expected_groups):
    """Names of controls, groups and labels under root."""
    findings = []
    groups = []
    for node, group in walk(root):
        try:
            role = node.getRole()
            name = node.name or ''
            s = states(node)
        except Exception:
            continue
        if s.contains(pyatspi.STATE_FOCUSABLE) and s.contains(pyatspi.STATE_ENABLED) and not name.strip():
            findings.append('unnamed control: %s in %s' % (describe(node), describe(group) if group else '-'))
        if role in GROUP_ROLES and name:
            groups.append(name)
        if role == pyatspi.ROLE_TABLE:
            findings += check_table(node)
        if role == pyatspi.ROLE_SEPARATOR and name:
            findings.append('line named 「%s」' % name)
        if role == pyatspi.ROLE_LABEL and group is not None and name and name == group.name:
            findings.append('label named by its group 「%s」 (an empty label?)' % name)
    for caption in expected_groups:
        if caption not in groups:
            findings.append('no group named 「%s」 (groups: %s)' % (caption, '、'.join(groups)))
    duplicates = [g for g in set(groups) if groups.count(g) > 1]
    for g in duplicates:
        findings.append('%d groups named 「%s」' % (groups.count(g), g))
    return findings


def check_table(table):
    """A grid's column headers have names, and so have the cells in view."""
    findings = []
    try:
        grid = table.queryTable()
    except Exception:
        return ['%s has no table interface' % describe(table)]
    # An empty grid has no cell to carry a header, and shows none: its
    # columns are read once a listing fills it.
    for column in range(grid.nColumns if grid.nRows else 0):
        header = grid.getColumnHeader(column)
        hidden = False
        try:
            hidden = header is not None and not states(header).contains(pyatspi.STATE_SHOWING)
        except Exception:
            pass
        text = grid.getColumnDescription(column) or (header.name if header is not None else '')
        if not hidden and not (text or '').strip():
            findings.append('%s: column %d has no header name' % (describe(table), column))
    empty = 0
    for row in range(min(grid.nRows, 40)):
        for column in range(grid.nColumns):
            cell = grid.getAccessibleAt(row, column)
            try:
                if cell is not None and showing(cell) and not (cell.name or '').strip():
                    empty += 1
            except Exception:
                pass
    if empty:
        findings.append('%s: %d cell(s) in view without a name' % (describe(table), empty))
    return findings


class FocusLog:
    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self.on_event, 'object:state-changed:focused')

    def on_event(self, event):
        if event.detail1 == 1:
            try:
                self.events.append((event.source.getRoleName(), event.source.name or '', event.source))
            except Exception:
                self.events.append(('(gone)', '', None))

    def take(self):
        taken, self.events = self.events, []
        return taken


def key(sym):
    pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)


def check_tab(log, count, where, answer=None):
    """Tab typed count times: each focus lands on a named control."""
    findings = []
    log.take()
    visited = []
    for _ in range(count):
        key(KEY_TAB)
        pump(0.25)
        for role, name, source in log.take():
            visited.append('%s 「%s」' % (role, name))
            if not name.strip():
                findings.append('focus on an unnamed %s (%s)' % (role, where))
            if role == 'push button' and name == 'OK' and answer and source is not None:
                # The message of the embed tag's copy, answered.
                try:
                    press(source)
                except Exception as e:
                    findings.append('could not answer the message: %s' % e)
                pump(0.5)
                log.take()
    if not visited:
        findings.append('Tab moved no focus that was told (%s)' % where)
    return findings, visited


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--program', required=True)
    p.add_argument('--report-only', action='append', default=[],
                   help='a page (layout, counts, server, about, options) whose findings are printed, not failed')
    args = p.parse_args()

    work = tempfile.mkdtemp(prefix='velcounter-atspi-')
    processes = []
    try:
        launcher = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(launcher)
        # The launcher owns org.a11y.Bus once it answers.
        deadline = time.monotonic() + 20
        while subprocess.call(['gdbus', 'call', '--session', '--dest', 'org.a11y.Bus', '--object-path',
                               '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
            if time.monotonic() > deadline:
                print('the accessibility bus did not start')
                return 1
            time.sleep(0.1)
        # A window manager, as on a desktop: it gives the window the keyboard
        # back when a message box closes.
        openbox = shutil.which('openbox')
        if openbox is None:
            print('openbox is not installed (scripts/setup.sh --tests installs it)')
            return 1
        processes.append(subprocess.Popen([openbox], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.0)
        program = os.path.join(work, 'velcounter')
        shutil.copy(args.program, program)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_ACCESSIBILITY='1')
        env.pop('QT_QPA_PLATFORM', None)
        app_process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(app_process)

        app = wait_for(lambda: find_app('velcounter'), 60)
        if app is None:
            print('the program did not show itself on the accessibility bus')
            return 1
        window = wait_for(lambda: next((c for c in children(app) if c.name == 'Veltarunoカウンター'), None), 60)
        if window is None:
            print('no main window')
            return 1
        pump(1.0)
        log = FocusLog()

        pages = [
            ('about', 'cmdCommand3', '確認してください', 'Veltarunoカウンターについて', [], 12),
            ('layout', 'cmdCommand0', '１．レイアウトの作成', '１．レイアウトの作成',
             ['カウンタの種類を選択', 'カウンタ表示用コード', 'Yahooサーファー訪問お知らせ機能', 'プレビュー'], 44),
            ('counts', 'cmdCommand1', '２．カウンタの初期値', '２．カウンタの初期値', [], 18),
            ('server', 'cmdCommand2', '３．サーバに設置', '３．サーバに設置', [], 20),
        ]
        failed = False
        def main_window():
            return next((c for c in children(app) if c.name == 'Veltarunoカウンター'), None)

        for key_name, _, button_name, page_name, groups, tabs in pages:
            pressed = False
            for _ in range(10):
                window = wait_for(main_window, 10)
                button = window and find(window, pyatspi.ROLE_PUSH_BUTTON, button_name)
                try:
                    if button is not None and not states(button).contains(pyatspi.STATE_ENABLED):
                        pressed = True  # its page is shown already
                    elif button is not None:
                        press(button)
                        pressed = True
                except Exception:
                    pass
                if pressed:
                    break
                pump(0.5)
            if not pressed:
                print('[%s] no page button 「%s」' % (key_name, button_name))
                failed = True
                continue
            pump(0.8)
            window = wait_for(main_window, 10)
            wait_for(lambda: find(window, pyatspi.ROLE_PANEL, page_name), 10)
            findings = check_tree(window, page_name, [page_name] + groups)
            tab_findings, visited = check_tab(log, tabs, key_name, answer=True)
            findings += tab_findings
            strict = key_name not in args.report_only
            print('[%s] %s: %d finding(s)%s' % (key_name, page_name, len(findings), '' if strict else ' (reported only)'))
            for f in findings:
                print('    ' + f)
            print('    Tab went: ' + ' → '.join(visited[:60]))
            failed = failed or (strict and bool(findings))
            if key_name == 'server':
                # 詳細設定, opened from the keyboard as its user would.
                options_button = find(window, pyatspi.ROLE_PUSH_BUTTON, '詳細設定')
                findings = []
                if options_button is None:
                    findings.append('no button 「詳細設定」')
                else:
                    options_button.queryComponent().grabFocus()
                    pump(0.5)
                    key(KEY_SPACE)
                    dialog = wait_for(lambda: next((c for c in children(app)
                                                    if c.getRole() == pyatspi.ROLE_DIALOG and c.name == '詳細設定'),
                                                   None), 20)
                    if dialog is None:
                        findings.append('詳細設定 did not open')
                    else:
                        pump(0.5)
                        findings += check_tree(dialog, '詳細設定', [])
                        tab_findings, visited = check_tab(log, 14, 'options')
                        findings += tab_findings
                        print('    詳細設定 Tab went: ' + ' → '.join(visited))
                        key(KEY_ESCAPE)
                        pump(0.5)
                strict = 'options' not in args.report_only
                print('[options] 詳細設定: %d finding(s)%s' % (len(findings), '' if strict else ' (reported only)'))
                for f in findings:
                    print('    ' + f)
                failed = failed or (strict and bool(findings))
        print('atspi check: %s' % ('FAILED' if failed else 'passed'))
        return 1 if failed else 0
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
