#!/usr/bin/env python3
"""Checks that every test class registered under tests/ is run by a CTest entry.

A class is registered with ZENQ_TEST_CLASS(Class) in a file of tests/<suite>/ (tests/support/TestMain.h);
CTest runs it when the suite's zenq_add_test_suite(<suite> ...) in tests/CMakeLists.txt lists the file in
SOURCES and the class in CLASSES, or when an add_test runs test_<suite> --class Class. Reads only files.
Each finding is printed as `file:line: rule: text` and the exit code is 1:

  not-run     a registered class that no CTest entry runs
  not-built   a file that registers a class but is no source of its suite
  unknown     a CLASSES entry or --class that no file of the suite registers (its test would fail)
"""
import argparse
import os
import re
import sys

REGISTRATION = re.compile(r'^[ \t]*ZENQ_TEST_CLASS\s*\(\s*(\w+)\s*\)', re.M)
TOKEN = re.compile(r'"[^"]*"|[^\s()]+')
KEYWORDS = {'WIDGETS', 'SKIP_REGULAR_EXPRESSION', 'LIBRARIES', 'SOURCES', 'CLASSES'}


def calls(text, name):
    """(line, argument text) of each call of the CMake command `name`, comments removed."""
    text = re.sub(r'#[^\n]*', lambda m: ' ' * len(m.group(0)), text)
    for match in re.finditer(r'\b' + re.escape(name) + r'\s*\(', text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[end], 0)
            end += 1
        yield text.count('\n', 0, match.end()) + 1, text[match.end():end - 1]


def read_suites(cmake):
    """suite -> {'line', 'sources', 'classes': {class: line}} from zenq_add_test_suite calls, and the
    (suite, class, line) that other add_test entries run."""
    with open(cmake, encoding='utf-8') as f:
        text = f.read()
    suites = {}
    for line, arguments in calls(text, 'zenq_add_test_suite'):
        tokens = [(m.group(0), line + arguments.count('\n', 0, m.start())) for m in TOKEN.finditer(arguments)]
        if not tokens or tokens[0][0] == 'name':
            continue  # the function's own definition
        suite = {'line': line, 'sources': set(), 'classes': {}}
        section = None
        for token, token_line in tokens[1:]:
            if token in KEYWORDS:
                section = token
            elif section == 'SOURCES':
                suite['sources'].add(token)
            elif section == 'CLASSES':
                suite['classes'][token] = token_line
        suites[tokens[0][0]] = suite
    extra = []
    for line, arguments in calls(text, 'add_test'):
        run = re.search(r'test_(\w+)>?\s+--class\s+(\w+)', arguments)
        if run:
            extra.append((run.group(1), run.group(2), line))
    return suites, extra


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help='the source tree (default: the one this script lies in)')
    root = os.path.abspath(parser.parse_args().root)
    tests = os.path.join(root, 'tests')
    cmake = os.path.join(tests, 'CMakeLists.txt')
    try:
        suites, extra = read_suites(cmake)
    except OSError as error:
        print(f'check_test_classes: {error}', file=sys.stderr)
        return 2
    shown_cmake = os.path.relpath(cmake, root)
    findings = []
    registered = {}  # suite -> set of classes
    for directory, subdirectories, files in os.walk(tests):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, tests)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for match in REGISTRATION.finditer(text):
                line = text.count('\n', 0, match.start()) + 1
                shown = f'{os.path.relpath(path, root)}:{line}'
                suite_name, _, source = relative.partition(os.sep)
                suite = suites.get(suite_name)
                if suite is None:
                    findings.append(f'{shown}: not-run: {match.group(1)} lies in tests/{suite_name}/, which no '
                                    f'zenq_add_test_suite in {shown_cmake} builds')
                    continue
                registered.setdefault(suite_name, set()).add(match.group(1))
                runs = match.group(1) in suite['classes'] or any(
                    s == suite_name and c == match.group(1) for s, c, _ in extra)
                if source.replace(os.sep, '/') not in suite['sources']:
                    findings.append(f'{shown}: not-built: {source} is not in the SOURCES of suite {suite_name} '
                                    f'({shown_cmake}:{suite["line"]})')
                elif not runs:
                    findings.append(f'{shown}: not-run: {match.group(1)} is not in the CLASSES of suite '
                                    f'{suite_name} ({shown_cmake}:{suite["line"]}), so no CTest entry runs it')
    for suite_name, suite in sorted(suites.items()):
        for test_class, line in sorted(suite['classes'].items()):
            if test_class not in registered.get(suite_name, set()):
                findings.append(f'{shown_cmake}:{line}: unknown: {test_class} in the CLASSES of suite '
                                f'{suite_name} is registered by no file of tests/{suite_name}/')
    for suite_name, test_class, line in extra:
        if test_class not in registered.get(suite_name, set()):
            findings.append(f'{shown_cmake}:{line}: unknown: --class {test_class} is registered by no file of '
                            f'tests/{suite_name}/')
    for finding in findings:
        print(finding)
    if findings:
        print(f'{len(findings)} test class finding(s)', file=sys.stderr)
        return 1
    count = sum(len(classes) for classes in registered.values())
    print(f'test-classes: the {count} registered classes of {len(registered)} suites all run under CTest')
    return 0


if __name__ == '__main__':
    sys.exit(main())
