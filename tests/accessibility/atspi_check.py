#!/usr/bin/python3
"""Reads the console and its service manager over the accessibility bus, as a screen reader does.

Runs inside a private session bus and X server (see atspi_test.sh, which starts both). Starts the
accessibility bus, then the console on the installation in ZENQ_ROOT, and checks through pyatspi what a
screen-reader user depends on: the trace view as named read-only text with the lines sent to it, the event of
a new line, the caret and selection, clearing; the names of the controls, the service manager's tree, grids
and commands; and the announcement of a command's result. Every wait has a deadline; the console is ended
however the checks end.

Exit codes: 0 all checks passed, 1 a check failed (each failure is printed), 77 the accessibility bus or
pyatspi is not usable here (the reason is printed).
"""
import argparse
import os
import signal
import subprocess
import sys
import time
import uuid

SKIP = 77
# Generous for a loaded two-core machine; a working run needs a fraction of each.
START_DEADLINE = 90
WAIT_DEADLINE = 30


def skip(reason):
    print(f'SKIP: {reason}', flush=True)
    sys.exit(SKIP)


def start_accessibility_bus():
    """The session bus starts the accessibility bus on request; a client that asks for it first makes sure
    it is there before the console looks for it."""
    try:
        done = subprocess.run(['dbus-send', '--session', '--print-reply', '--reply-timeout=20000',
                               '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'],
                              capture_output=True, text=True, timeout=30, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        skip(f'the accessibility bus could not be asked for: {error}')
    if done.returncode != 0 or 'unix:' not in done.stdout:
        skip('the accessibility bus did not start (at-spi-bus-launcher): '
             + (done.stderr.strip() or done.stdout.strip() or f'exit code {done.returncode}'))


try:
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import GLib
    import pyatspi
except (ImportError, ValueError) as import_error:
    skip(f'pyatspi is not usable ({import_error}); Debian package python3-pyatspi')


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, message):
        if condition:
            print(f'ok   {message}', flush=True)
        else:
            print(f'FAIL {message}', flush=True)
            self.failures.append(message)
        return condition


def wait_for(predicate, deadline=WAIT_DEADLINE, interval=0.2):
    """predicate()'s first true value within the deadline, else None. Errors of a tree that is changing
    under the reader count as not yet."""
    end = time.monotonic() + deadline
    while True:
        try:
            value = predicate()
        except Exception:  # pylint: disable=broad-except
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def role_of(node):
    try:
        return node.getRole()
    except Exception:  # pylint: disable=broad-except
        return None


def name_of(node):
    try:
        return node.name or ''
    except Exception:  # pylint: disable=broad-except
        return ''


def descendants(root, limit=20000):
    """Every node below root, breadth first, bounded so that a tree that grows while read still ends.
    Tables and trees are not entered: their cells are many and not what these checks look for."""
    queue, seen = [root], 0
    while queue and seen < limit:
        node = queue.pop(0)
        seen += 1
        yield node
        if role_of(node) in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
            continue
        try:
            count = node.childCount
        except Exception:  # pylint: disable=broad-except
            continue
        for i in range(min(count, 1000)):
            try:
                child = node.getChildAtIndex(i)
            except Exception:  # pylint: disable=broad-except
                child = None
            if child is not None:
                queue.append(child)


def find(root, role=None, name=None, name_start=None):
    for node in descendants(root):
        if role is not None and role_of(node) not in (role if isinstance(role, tuple) else (role,)):
            continue
        node_name = name_of(node)
        if name is not None and node_name != name:
            continue
        if name_start is not None and not node_name.startswith(name_start):
            continue
        return node
    return None


def find_all(root, role=None, name=None):
    return [node for node in descendants(root)
            if (role is None or role_of(node) == role) and (name is None or name_of(node) == name)]


def role_name(role):
    return str(role).removeprefix('ROLE_').replace('_', ' ').lower()


def describe(node):
    if node is None:
        return 'nothing'
    return f'[{node.getRoleName()}] {name_of(node)!r}'


def dump(root, depth=0, out=sys.stdout, limit=400):
    """The tree as a screen reader's user would meet it, for the log of a failed run."""
    printed = 0

    def walk(node, depth):
        nonlocal printed
        if printed >= limit:
            return
        printed += 1
        try:
            extra = ''
            description = node.description
            if description:
                extra = f' descr={description!r}'
            print('  ' * depth + describe(node) + extra, file=out)
            if role_of(node) in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
                return
            for i in range(min(node.childCount, 200)):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception as error:  # pylint: disable=broad-except
            print('  ' * depth + f'(unreadable: {error})', file=out)

    walk(root, depth)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def press(node, *names):
    """Runs the node's action of one of these names (menu items call it "click", buttons "press")."""
    action = node.queryAction()
    available = [action.getName(i) for i in range(action.nActions)]
    for wanted in names:
        if wanted in available:
            try:
                return action.doAction(available.index(wanted))
            except GLib.Error as error:
                # The reply waits for the command, which may outlast the library's short call timeout;
                # the command runs all the same, and what it shows is awaited with a deadline.
                if 'imeout' not in str(error) and 'NoReply' not in str(error):
                    raise
                return None
    raise RuntimeError(f'{describe(node)} has no action {names}; it has {available}')


class EventWait:
    """Collects the events of one type from the accessibility bus while a step runs, until one matches or
    the deadline passes. The main loop runs only here, so events arrive only while something waits."""

    def __init__(self, event_type):
        self.event_type = event_type
        self.events = []
        self.listener = self.events.append
        pyatspi.Registry.registerEventListener(self.listener, event_type)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.listener, self.event_type)

    def until(self, matches, deadline=WAIT_DEADLINE):
        context = GLib.MainContext.default()
        end = time.monotonic() + deadline
        seen = 0
        while time.monotonic() < end:
            # A timer wakes the loop at least every 100 ms, so the deadline is kept without a busy loop.
            fired = []
            wake = GLib.timeout_add(100, lambda: fired.append(True))  # None: the timer runs once
            context.iteration(True)
            if not fired:
                GLib.source_remove(wake)
            while seen < len(self.events):
                event = self.events[seen]
                seen += 1
                try:
                    if matches(event):
                        return event
                except Exception:  # pylint: disable=broad-except
                    pass
        return None

    def seen(self):
        out = []
        for event in self.events[:20]:
            try:
                out.append(f'{event.type} from {describe(event.source)}: {event.any_data!r}')
            except Exception:  # pylint: disable=broad-except
                out.append(f'{event.type}')
        return out


class Console:
    def __init__(self, program, log):
        self.log = open(log, 'wb')  # pylint: disable=consider-using-with
        environment = dict(os.environ, QT_QPA_PLATFORM='xcb', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
        # A process group of its own, so that what it starts ends with it; and it dies with this script,
        # however this ends (SIGKILL by the outer time limit included).
        self.process = subprocess.Popen(['setpriv', '--pdeathsig', 'KILL', '--', program],  # pylint: disable=consider-using-with
                                        env=environment, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        """Ends the console as a session's end does (SIGTERM) and returns why it did not end cleanly, or None."""
        problem = f'the console ended early with exit code {self.process.returncode}' \
            if self.process.poll() is not None else None
        if problem is None:
            for sig, grace in ((signal.SIGTERM, 30), (signal.SIGKILL, 10)):
                try:
                    os.killpg(self.process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.process.wait(timeout=grace)
                    break
                except subprocess.TimeoutExpired:
                    problem = f'the console did not end within {grace} s of SIGTERM'
            if problem is None and self.process.returncode != 0:
                problem = f'the console ended with exit code {self.process.returncode} on SIGTERM'
        # Whatever it started in its group ends with it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        return problem


def trace(zenq, text):
    subprocess.run([zenq, 'trace', text], check=True, timeout=60, stdin=subprocess.DEVNULL)


def find_console(desktop):
    for app in desktop:
        if app is None:
            continue
        for frame in app:
            if frame is not None and name_of(frame).endswith('Console and Tracing'):
                return app, frame
    return None


def attribute_set(attributes):
    """pyatspi gives a text's attributes as "name:value" pieces joined by "; "."""
    pairs = (piece.split(':', 1) for piece in str(attributes).split(';') if ':' in piece)
    return {name.strip(): value.strip() for name, value in pairs}


def check_trace_view(checks, frame, zenq, marker):
    view = find(frame, role=pyatspi.ROLE_TEXT, name='Trace')
    if not checks.check(view is not None, 'the trace view is read as text named "Trace"'):
        return None
    checks.check(not view.getState().contains(pyatspi.STATE_EDITABLE), 'the trace view is read-only')
    checks.check(view.getState().contains(pyatspi.STATE_MULTI_LINE), 'the trace view is multi-line')
    checks.check(view.description == 'Trace lines of the framework programs, newest at the end',
                 f'the trace view\'s description ({view.description!r})')
    lines = [f'{marker} line {n} of three' for n in (1, 2, 3)]
    # The second is an error line: its marker is not shown, its kind is a text attribute.
    for line, special in zip(lines, ('', '#E#', '')):
        trace(zenq, special + line)
    shown = wait_for(lambda: all(line in text_of(view) for line in lines) and text_of(view))
    checks.check(shown, 'the three lines sent are read from the trace view\'s text')
    if shown:
        positions = [shown.index(line) for line in lines]
        checks.check(positions == sorted(positions), 'the lines are read in the order they were sent')
        text = view.queryText()
        # The line at the offset of the second one is that line, as a reader's "read line" gets it.
        line_text = text.getTextAtOffset(positions[1], pyatspi.TEXT_BOUNDARY_LINE_START)[0]
        checks.check(lines[1] in line_text and lines[0] not in line_text and lines[2] not in line_text,
                     f'the line at an offset is that one line ({line_text!r})')
        checks.check('#E#' not in shown, 'the error line is read without its marker')
        # Qt's bridge passes on only the attributes AT-SPI defines, so the line's kind arrives as its look:
        # the error colour (#C00000) and bold, which a reader announces on request.
        error_attributes = attribute_set(text.getAttributes(positions[1])[0])
        plain_attributes = attribute_set(text.getAttributes(positions[0])[0])
        checks.check(error_attributes.get('fg-color') == '192,0,0' and error_attributes.get('weight') == 'bold'
                     and 'fg-color' not in plain_attributes,
                     f'the error line is told by its text attributes ({error_attributes}; a plain line: '
                     f'{plain_attributes})')

    inserts = EventWait('object:text-changed:insert')
    try:
        fourth = f'{marker} line sent while a reader listens'
        trace(zenq, fourth)
        event = inserts.until(lambda e: name_of(e.source) == 'Trace' and fourth in str(e.any_data))
        checks.check(event is not None, 'a new line is announced as text inserted into the trace view, with its text'
                     + ('' if event else f' (seen: {inserts.seen()})'))
    finally:
        inserts.close()
    if shown:
        check_caret_and_selection(checks, view, shown, lines)
    return view


def check_caret_and_selection(checks, view, shown, lines):
    """A reader moves the caret and selects through the text interface; the view follows and says so."""
    text = view.queryText()
    start = shown.index(lines[2])
    moved = EventWait('object:text-caret-moved')
    try:
        text.setCaretOffset(start)
        event = moved.until(lambda e: name_of(e.source) == 'Trace')
        checks.check(event is not None and text.caretOffset == start,
                     f'the caret set at an offset is there and its move is announced (caret {text.caretOffset})')
    finally:
        moved.close()
    selected = EventWait('object:text-selection-changed')
    try:
        end = start + len(lines[2])
        if text.getNSelections() > 0:
            text.setSelection(0, start, end)
        else:
            text.addSelection(start, end)
        event = selected.until(lambda e: name_of(e.source) == 'Trace')
        selection = text.getSelection(0) if text.getNSelections() > 0 else None
        checks.check(event is not None and selection is not None and tuple(selection) == (start, end),
                     f'a selection made is the view\'s and is announced (selection {selection})')
    finally:
        selected.close()


def check_console_names(checks, frame):
    for role, name in ((pyatspi.ROLE_TEXT, 'Memory consumption'), (pyatspi.ROLE_SPLIT_PANE, 'Memory and trace'),
                       (pyatspi.ROLE_STATUS_BAR, 'Status')):
        node = find(frame, role=role, name=name)
        checks.check(node is not None, f'"{name}" is there as {role_name(role)}')
    central = find(frame, role=(pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL), name='Console')
    checks.check(central is not None, 'the central widget is a pane named "Console"')
    unnamed = [describe(node) for node in descendants(frame)
               if role_of(node) == pyatspi.ROLE_SPLIT_PANE and not name_of(node)]
    checks.check(not unnamed, f'no split pane without a name ({unnamed})')


def menu_item(frame, name_start):
    bar = find(frame, role=pyatspi.ROLE_MENU_BAR)
    return find(bar, role=(pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM), name_start=name_start) if bar else None


def check_bar(checks, frame, item_name, open_bar, bar_name, expected):
    """Opens the find or filter bar as a user does and reads its controls' names."""
    try:
        open_bar()
    except RuntimeError as error:
        checks.check(False, f'{item_name} opens "{bar_name}": {error}')
        return
    bar = wait_for(lambda: find(frame, name=bar_name))
    if not checks.check(bar is not None and role_of(bar) in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER),
                        f'{item_name} opens a pane named "{bar_name}" ({describe(bar)})'):
        return
    for role, name in expected:
        node = find(bar, role=role, name=name)
        checks.check(node is not None, f'"{bar_name}" holds the {role_name(role)} "{name}"')
    # The bar's own controls as a user meets them: hidden ones are not read, and a field's clear button is
    # Qt's part of the field, not a control of the bar.
    unnamed = [describe(node) for node in descendants(bar)
               if role_of(node) in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT,
                                    pyatspi.ROLE_ENTRY)
               and role_of(node.parent) not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
               and node.getState().contains(pyatspi.STATE_SHOWING) and not name_of(node)]
    checks.check(not unnamed, f'every control shown in "{bar_name}" has a name ({unnamed})')


def keys(window_title, sequence):
    """Types a key combination into the console's window, found by its title."""
    found = subprocess.run(['xdotool', 'search', '--name', window_title], capture_output=True, text=True,
                           timeout=30, check=False)
    windows = found.stdout.split()
    if not windows:
        raise RuntimeError(f'no X window named {window_title!r}')
    subprocess.run(['xdotool', 'windowfocus', '--sync', windows[0]], timeout=30, check=True)
    subprocess.run(['xdotool', 'key', '--clearmodifiers', sequence], timeout=30, check=True)


def check_find_and_filter(checks, frame, view):
    def open_find():
        if view is None:
            raise RuntimeError('no trace view to type Ctrl+F into')
        # The find command is a key of the trace view: focus it, then type the key.
        view.queryComponent().grabFocus()
        keys('Console and Tracing', 'ctrl+f')

    check_bar(checks, frame, 'Ctrl+F', open_find, 'Find bar', (
        (pyatspi.ROLE_TEXT, 'Find text'), (pyatspi.ROLE_PUSH_BUTTON, 'Find next'),
        (pyatspi.ROLE_PUSH_BUTTON, 'Find previous'), (pyatspi.ROLE_CHECK_BOX, 'Match case'),
        (pyatspi.ROLE_CHECK_BOX, 'Highlight all'), (pyatspi.ROLE_PUSH_BUTTON, 'Close the find bar')))

    def open_filter():
        item = menu_item(frame, 'Filter lines')
        if item is None:
            raise RuntimeError('no menu item "Filter lines..."')
        press(item, 'click', 'press', 'Press')

    check_bar(checks, frame, '"Filter lines..."', open_filter, 'Filter bar', (
        (pyatspi.ROLE_TEXT, 'Filter pattern'), (pyatspi.ROLE_PUSH_BUTTON, 'Close the filter bar')))


def check_result_announced(checks, frame, item_name, result, owner):
    """Runs a command from the menu and waits for the status bar's result to be announced."""
    names = EventWait('object:property-change:accessible-name')
    try:
        item = menu_item(frame, item_name)
        if not checks.check(item is not None, f'the menu item "{item_name}" is there'):
            return
        press(item, 'click', 'press', 'Press')
        event = names.until(lambda e: result in str(e.any_data) or result in name_of(e.source))
        checks.check(event is not None, f'the result "{result}" of {owner} is announced (a name change of its label)'
                     + ('' if event else f' (seen: {names.seen()})'))
        if event:
            checks.check(event.source.description == 'Result of the last command',
                         f'the announcing label is described ({event.source.description!r})')
    finally:
        names.close()


def check_clear(checks, frame, view, marker):
    """Clearing the display is announced twice: its result in the status bar, the removed text by the view."""
    removed = EventWait('object:text-changed:delete')
    try:
        check_result_announced(checks, frame, 'Clear display', 'Display cleared', 'clearing the display')
        checks.check(wait_for(lambda: marker not in text_of(view)), 'the cleared trace view reads no line')
        # Qt's bridge forwards a removal only with its text; what text is the view's choice.
        event = removed.until(lambda e: name_of(e.source) == 'Trace')
        checks.check(event is not None, 'clearing is announced as text removed from the trace view'
                     + ('' if event else f' (seen: {removed.seen()})'))
    finally:
        removed.close()


def check_export_announced(checks, window):
    """"Export documentation" shows its result in the service manager's status bar, which announces it."""
    export = find(window, role=pyatspi.ROLE_PUSH_BUTTON, name='Export documentation')
    if export is None:
        return
    names = EventWait('object:property-change:accessible-name')
    try:
        press(export, 'Press', 'press', 'click')
        result = 'Documentation exported to '
        event = names.until(lambda e: name_of(e.source).startswith(result), deadline=START_DEADLINE)
        checks.check(event is not None, f'the service manager announces "{result}..." (a name change of its label)'
                     + ('' if event else f' (seen: {names.seen()})'))
    finally:
        names.close()


def check_service_manager(checks, app, frame):
    item = menu_item(frame, 'Service Manager')
    if not checks.check(item is not None, 'the menu item "Service Manager..." is there'):
        return
    press(item, 'click', 'press', 'Press')

    def opened():
        for window in app:
            if window is not None and name_of(window).endswith('Service Manager'):
                return window
        return None

    window = wait_for(opened, deadline=START_DEADLINE)
    if not checks.check(window is not None, '"Service Manager..." opens the service manager'):
        return
    tree = find(window, role=(pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE), name='Services')
    if checks.check(tree is not None, 'the service tree is read as a tree named "Services"'):
        checks.check(wait_for(lambda: tree.childCount > 0), 'the tree "Services" has entries to read')
    for name in ('XML In- / Output - Behaviour', 'Tests'):
        node = find(window, role=pyatspi.ROLE_TABLE, name=name)
        checks.check(node is not None, f'the grid "{name}" is read as a table')
    for name in ('Services and samples', 'Samples and tests'):
        node = find(window, role=pyatspi.ROLE_SPLIT_PANE, name=name)
        checks.check(node is not None, f'the split pane "{name}"')
    buttons = find_all(window, role=pyatspi.ROLE_PUSH_BUTTON)
    captions = [name_of(node) for node in buttons]
    for caption in ('Run', 'Script Mini-Help', 'Remove all generated XML', 'Export documentation', 'Close'):
        checks.check(caption in captions, f'the command "{caption}" is a push button')
    merges = [node for node in buttons if name_of(node) == 'Merge Data']
    checks.check(sorted(node.description for node in merges) == ["Merge the samples' data", "Merge the tests' data"],
                 f'both "Merge Data" are buttons told apart by their descriptions ({[n.description for n in merges]})')
    for node in buttons:
        if name_of(node) in ('Run', 'Script Mini-Help', 'Remove all generated XML', 'Export documentation',
                             'Merge Data'):
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            checks.check('press' in [n.lower() for n in names], f'"{name_of(node)}" can be pressed ({names})')
    stop = find(window, role=pyatspi.ROLE_CHECK_BOX, name='Stop on Error')
    checks.check(stop is not None, 'the check box "Stop on Error"')
    slider = find(window, role=pyatspi.ROLE_SLIDER, name='Delay')
    checks.check(slider is not None, 'the slider "Delay"')
    status = find(window, role=pyatspi.ROLE_STATUS_BAR, name='Status')
    checks.check(status is not None, 'the service manager\'s status bar "Status"')
    check_export_announced(checks, window)
    close = find(window, role=pyatspi.ROLE_PUSH_BUTTON, name='Close')
    if close is not None:
        press(close, 'Press', 'press', 'click')
        checks.check(wait_for(lambda: not opened()), '"Close" closes the service manager')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--console', required=True)
    parser.add_argument('--zenq', required=True)
    parser.add_argument('--log', required=True, help='where the console\'s output goes')
    arguments = parser.parse_args()

    # A time limit's SIGTERM ends the checks through their clean-up, which ends the console.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: sys.exit(128 + number))
    start_accessibility_bus()
    # The registry starts on the first request; one that gives up at its start (it has been seen to lose
    # the display once) is started again by the next.
    registry_error = None
    end = time.monotonic() + WAIT_DEADLINE
    desktop = None
    while desktop is None and time.monotonic() < end:
        try:
            candidate = pyatspi.Registry.getDesktop(0)
            candidate.childCount  # pylint: disable=pointless-statement
            desktop = candidate
        except Exception as error:  # pylint: disable=broad-except
            registry_error = error
            time.sleep(1)
    if desktop is None:
        skip(f'the accessibility registry (at-spi2-registryd) did not answer within {WAIT_DEADLINE} s: '
             f'{registry_error}')

    checks = Checks()
    console = Console(arguments.console, arguments.log)
    try:
        found = wait_for(lambda: find_console(desktop), deadline=START_DEADLINE)
        if not found:
            print(f'FAIL the console did not appear on the accessibility bus within {START_DEADLINE} s', flush=True)
            with open(arguments.log, encoding='utf-8', errors='replace') as log:
                print(log.read()[-4000:])
            return 1
        app, frame = found
        print(f'ok   the console is on the accessibility bus: {describe(frame)}', flush=True)
        marker = f'a11y-{uuid.uuid4().hex[:8]}'
        view = check_trace_view(checks, frame, arguments.zenq, marker)
        check_console_names(checks, frame)
        check_find_and_filter(checks, frame, view)
        check_result_announced(checks, frame, 'Clear cache', 'Cache cleared', '"Clear cache"')
        if view is not None:
            check_clear(checks, frame, view, marker)
        check_service_manager(checks, app, frame)
        if checks.failures:
            print('\nThe console\'s tree as read:')
            for window in app:
                if window is not None:
                    dump(window)
    except Exception as error:  # pylint: disable=broad-except
        checks.failures.append(f'{type(error).__name__}: {error}')
        print(f'FAIL {type(error).__name__}: {error}', flush=True)
    finally:
        problem = console.stop()
        if problem:
            checks.check(False, problem)
            with open(arguments.log, encoding='utf-8', errors='replace') as log:
                print(log.read()[-6000:])
    print(f'{len(checks.failures)} checks failed' if checks.failures else 'all checks passed', flush=True)
    return 1 if checks.failures else 0


if __name__ == '__main__':
    sys.exit(main())
