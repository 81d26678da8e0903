#!/usr/bin/env python3
"""Checks the layer table of docs/architecture.md against the source tree.

Reads only files: the table ("Targets and layers"), every C++ file under src/ and the CMakeLists.txt there.
Each finding is printed as `file:line: rule: text`; the exit code is 1 when there is one, 2 when the table
itself cannot be read. The rules:

  layer       a file includes a header of a folder that its folder may not use (the table's "may use"
              column, with what those folders may use in turn: a layer uses only the layers below it)
  qt-widgets  a folder whose row does not name Qt Widgets includes a Qt Widgets header
  os-header   a file outside src/platform/ includes an operating-system header; what is allowed elsewhere
              is the C++ and C standard library (not <csignal>), Qt, and LIBRARY_HEADERS below
  link        a target links a library of a folder its own may not use, or one its folder never includes
  unknown     a file lies outside every folder of the table, or includes a project header that is not there

The table is read from the document rather than copied here, so the page a reviewer reads is the rule the
test applies; a row it cannot understand fails the check.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

# Headers of libraries other than Qt that code outside src/platform/ may include, with the folders that use
# them. A new library is named here.
LIBRARY_HEADERS = {
    'sodium.h',       # libsodium, the framework's encryption
    'emmintrin.h',    # the compiler's SSE2 intrinsics, for the text scanners
}

# ISO C++ library headers (C++20), and the ISO C headers in both spellings. <csignal> and <signal.h> are
# left out on purpose: signal handling is the operating system's, and platform/TerminationSignals owns it.
STANDARD_HEADERS = set('''
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp cstdarg cstddef cstdint cstdio
cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h stdarg.h stddef.h
stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
'''.split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.cxx', '.inc')
ROW = re.compile(r'^\|\s*`src/([a-z/]+?)/?`\s*\|\s*([^|]*?)\s*\|[^|]*\|\s*([^|]*?)\s*\|\s*$')


class Findings:
    def __init__(self):
        self.lines = []

    def add(self, path, line, rule, text):
        self.lines.append(f'{path}:{line}: {rule}: {text}')


def read_table(doc):
    """Folder -> (targets, direct uses, everything?, Qt Widgets?) from the table's `src/...` rows."""
    rows = {}
    in_section = False
    with open(doc, encoding='utf-8') as f:
        for number, text in enumerate(f, 1):
            if text.startswith('## '):
                in_section = text.strip() == '## Targets and layers'
                continue
            if not in_section or not text.startswith('| `src/'):
                continue
            match = ROW.match(text.rstrip('\n'))
            if not match:
                raise ValueError(f'{doc}:{number}: the row is not `src/<folder>/` | targets | what | may use')
            folder, targets, uses = match.groups()
            names = re.findall(r'`([^`]+)`', uses)
            rest = re.sub(r'`[^`]+`', '', uses)
            rows[folder] = {
                'targets': re.findall(r'`([^`]+)`', targets),
                'uses': names,
                'everything': 'everything' in rest,
                'widgets': 'Qt Widgets' in rest or 'everything' in rest,
                'line': number,
            }
    if not rows:
        raise ValueError(f'{doc}: no `src/...` row found under "## Targets and layers"')
    for folder, row in rows.items():
        for used in row['uses']:
            if used not in rows:
                raise ValueError(f'{doc}:{row["line"]}: `{used}` (used by {folder}) is no folder of the table')
    return rows


def allowed_folders(rows):
    """Each folder with the folders it may include: its own, the ones it names and theirs in turn."""
    allowed = {}

    def closure(folder, seen):
        if folder in allowed:
            return allowed[folder]
        if folder in seen:
            raise ValueError(f'the layer table has a cycle through {folder}')
        result = {folder}
        row = rows[folder]
        for used in (rows if row['everything'] else row['uses']):
            if used != folder:
                result |= closure(used, seen | {folder})
        allowed[folder] = result
        return result

    for folder in rows:
        closure(folder, set())
    return allowed


def folder_of(relative, rows):
    """The deepest folder of the table that holds `relative` (a path below src/), or None."""
    best = None
    for folder in rows:
        if relative.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def strip_block_comments(text):
    """The text with /* */ comments blanked, line breaks kept, so line numbers stay right."""
    return re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text, flags=re.S)


def qt_widgets_headers(directory):
    if not os.path.isdir(directory):
        raise ValueError(f'{directory} is not a directory: name Qt Widgets\' headers with --qt-widgets')
    return set(os.listdir(directory))


def default_qt_widgets():
    try:
        found = subprocess.run(['qtpaths6', '--query', 'QT_INSTALL_HEADERS'], capture_output=True, text=True,
                               timeout=30, check=False).stdout.strip()
        if found:
            return os.path.join(found, 'QtWidgets')
    except (OSError, subprocess.TimeoutExpired):
        pass
    candidates = sorted(glob.glob('/usr/include/*/qt6/QtWidgets')) + ['/usr/include/qt6/QtWidgets']
    return next((c for c in candidates if os.path.isdir(c)), candidates[-1])


def check_sources(root, rows, allowed, widgets, findings):
    """Includes of every source file; returns folder -> the folders its files include."""
    src = os.path.join(root, 'src')
    included = {folder: set() for folder in rows}
    for directory, subdirectories, files in os.walk(src):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            shown = os.path.relpath(path, root)
            folder = folder_of(relative, rows)
            if folder is None:
                findings.add(shown, 1, 'unknown', 'the file lies in no folder of the layer table '
                             '(docs/architecture.md, "Targets and layers")')
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                text = strip_block_comments(f.read())
            for number, line in enumerate(text.split('\n'), 1):
                match = INCLUDE.match(line)
                if match:
                    check_include(root, shown, number, folder, match.group(1), match.group(2), rows, allowed,
                                  widgets, included, findings)
    return included


def check_include(root, shown, number, folder, kind, header, rows, allowed, widgets, included, findings):
    src = os.path.join(root, 'src')
    target = None
    if kind == '"':
        if header.endswith('.moc') or header.startswith(('moc_', 'ui_', 'qrc_')):
            return  # written by the build
        beside = os.path.normpath(os.path.join(os.path.dirname(os.path.join(root, shown)), header))
        if os.path.isfile(beside):
            target = os.path.relpath(beside, src)
        elif os.path.isfile(os.path.join(src, header)):
            target = os.path.normpath(header)
        else:
            findings.add(shown, number, 'unknown', f'"{header}" is no file of src/')
            return
    elif os.path.isfile(os.path.join(src, header)) and '/' in header:
        target = os.path.normpath(header)
    if target is not None:
        used = folder_of(target, rows)
        if used is None:
            findings.add(shown, number, 'unknown', f'"{header}" lies in no folder of the layer table')
            return
        included[folder].add(used)
        if used not in allowed[folder]:
            may = ', '.join(sorted(allowed[folder] - {folder})) or 'nothing'
            findings.add(shown, number, 'layer', f'{folder} may not include {used} ("{header}"); it may use: '
                         f'{may} (docs/architecture.md, "Targets and layers")')
        return
    top = header.split('/')[0]
    if header.startswith('Q') or top.startswith('Qt'):
        is_widgets = top == 'QtWidgets' or ('/' not in header and header in widgets)
        if is_widgets and not rows[folder]['widgets']:
            findings.add(shown, number, 'qt-widgets', f'<{header}> is Qt Widgets, which {folder} may not use '
                         '(logic stays free of widgets)')
        return
    if folder == 'platform' or folder.startswith('platform/'):
        return
    if header not in STANDARD_HEADERS and header not in LIBRARY_HEADERS:
        findings.add(shown, number, 'os-header', f'<{header}> is an operating-system header: only src/platform/ '
                     'includes those (another library\'s header is named in its LIBRARY_HEADERS)')


LINK = re.compile(r'target_link_libraries\s*\(\s*([\w-]+)([^)]*)\)', re.S)


def check_links(root, rows, allowed, included, findings):
    """Each target's links to the project's libraries: allowed by the table, and used by its folder."""
    folder_of_target = {t: folder for folder, row in rows.items() for t in row['targets']}
    for folder in sorted(rows):
        cmake = os.path.join(root, 'src', folder, 'CMakeLists.txt')
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding='utf-8') as f:
            text = f.read()
        text = re.sub(r'#[^\n]*', lambda m: ' ' * len(m.group(0)), text)
        for match in LINK.finditer(text):
            number = text.count('\n', 0, match.start()) + 1
            target = match.group(1)
            owner = folder_of_target.get(target, folder)
            for library in match.group(2).split():
                used = folder_of_target.get(library)
                if used is None or used == owner:
                    continue
                shown = os.path.relpath(cmake, root)
                if used not in allowed[owner]:
                    findings.add(shown, number, 'link', f'{target} ({owner}) links {library} ({used}), a folder '
                                 f'{owner} may not use')
                elif used not in included[owner]:
                    findings.add(shown, number, 'link', f'{target} links {library}, but no file of src/{owner}/ '
                                 f'includes a header of src/{used}/')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help='the source tree (default: the one this script lies in)')
    parser.add_argument('--qt-widgets', help='the directory of Qt Widgets\' headers (default: found through '
                        'qtpaths6, else under /usr/include)')
    options = parser.parse_args()
    root = os.path.abspath(options.root)
    try:
        rows = read_table(os.path.join(root, 'docs', 'architecture.md'))
        allowed = allowed_folders(rows)
        widgets = qt_widgets_headers(options.qt_widgets or default_qt_widgets())
    except (OSError, ValueError) as error:
        print(f'check_layers: {error}', file=sys.stderr)
        return 2
    findings = Findings()
    included = check_sources(root, rows, allowed, widgets, findings)
    check_links(root, rows, allowed, included, findings)
    for line in findings.lines:
        print(line)
    if findings.lines:
        print(f'{len(findings.lines)} finding(s) against the layer rules', file=sys.stderr)
        return 1
    print(f'layers: {len(rows)} folders keep their rules')
    return 0


if __name__ == '__main__':
    sys.exit(main())
