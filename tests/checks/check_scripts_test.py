#!/usr/bin/env python3
"""The tree checks find what they are there to find: each rule fires on a small tree that breaks it, with
the file, line and rule, and a tree that keeps the rules passes. Run by CTest as checks.scripts."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), 'scripts')

TABLE = '''\
# Architecture

## Targets and layers

| folder | target | what it holds | may use |
|---|---|---|---|
| `src/platform/` | `zenq_platform` | system calls | Qt Core |
| `src/framework/` | `zenq_framework` | framework | `platform` |
| `src/logic/` | `zenq_logic` | logic | `framework` |
| `src/logic/widgets/` | `zenq_logic_ui` | windows | `logic`, Qt Widgets |
| `src/app/` | `zenq` | programs | everything |

## Errors
| `src/ignored/` | `x` | a table of another section | `app` |
'''


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(textwrap.dedent(text))


def run(script, root, *extra):
    result = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), '--root', root, *extra],
                            capture_output=True, text=True, timeout=120, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


class LayersTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        self.widgets = os.path.join(self.root, 'qt', 'QtWidgets')
        write(self.root, 'qt/QtWidgets/QWidget', '')
        write(self.root, 'docs/architecture.md', TABLE)
        write(self.root, 'src/platform/Files.h', '#pragma once\n#include <unistd.h>\n')
        write(self.root, 'src/framework/Paths.h', '#pragma once\n#include "platform/Files.h"\n#include <QString>\n')
        write(self.root, 'src/logic/Model.cpp', '#include "Model.h"\n#include "framework/Paths.h"\n'
                                                '#include "platform/Files.h"\n#include <vector>\n#include <cerrno>\n')
        write(self.root, 'src/logic/Model.h', '#pragma once\n')
        write(self.root, 'src/logic/widgets/View.cpp', '#include "logic/Model.h"\n#include <QWidget>\n')
        write(self.root, 'src/app/main.cpp', '#include "logic/widgets/View.h"\n#include "logic/Model.h"\n')
        write(self.root, 'src/logic/widgets/View.h', '#pragma once\n')
        write(self.root, 'src/logic/CMakeLists.txt',
              'add_library(zenq_logic STATIC Model.cpp)\n'
              'target_link_libraries(zenq_logic PUBLIC zenq_framework Qt6::Core)\n')

    def tearDown(self):
        self.directory.cleanup()

    def check(self):
        return run('check_layers.py', self.root, '--qt-widgets', self.widgets)

    def test_kept_rules_pass(self):
        code, lines, stderr = self.check()
        self.assertEqual(code, 0, '\n'.join(lines) + stderr)

    def test_each_rule_names_file_line_and_rule(self):
        cases = [
            # (file, text, expected finding start)
            ('src/framework/Up.cpp', '// a comment\n#include "logic/Model.h"\n', 'src/framework/Up.cpp:2: layer: '),
            ('src/logic/Beside.cpp', '#include "logic/widgets/View.h"\n', 'src/logic/Beside.cpp:1: layer: '),
            ('src/logic/Window.cpp', '\n\n#include <QWidget>\n', 'src/logic/Window.cpp:3: qt-widgets: '),
            ('src/logic/Module.cpp', '#include <QtWidgets/QWidget>\n', 'src/logic/Module.cpp:1: qt-widgets: '),
            ('src/logic/Calls.cpp', '#include <vector>\n#include <unistd.h>\n', 'src/logic/Calls.cpp:2: os-header: '),
            ('src/logic/Stat.h', '#include <sys/stat.h>\n', 'src/logic/Stat.h:1: os-header: '),
            ('src/logic/Signals.cpp', '#include <csignal>\n', 'src/logic/Signals.cpp:1: os-header: '),
            ('src/app/Main.cpp', '#  include <fcntl.h>\n', 'src/app/Main.cpp:1: os-header: '),
            ('src/stray/File.cpp', '\n', 'src/stray/File.cpp:1: unknown: '),
            ('src/logic/Missing.cpp', '#include "logic/Gone.h"\n', 'src/logic/Missing.cpp:1: unknown: '),
            ('src/logic/CMakeLists.txt', 'target_link_libraries(zenq_logic PUBLIC zenq_logic_ui)\n',
             'src/logic/CMakeLists.txt:1: link: '),
            ('src/app/CMakeLists.txt', '# unused\ntarget_link_libraries(zenq PRIVATE zenq_framework)\n',
             'src/app/CMakeLists.txt:2: link: '),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                self.tearDown()
                self.setUp()  # a fresh tree with only this fault
                write(self.root, path, text)
                code, lines, _ = self.check()
                self.assertEqual(code, 1, lines)
                self.assertTrue(any(line.startswith(expected) for line in lines), (expected, lines))

    def test_what_is_allowed_passes(self):
        # A commented-out include, the platform's own system headers, and a library of the allow list.
        write(self.root, 'src/logic/Quiet.cpp', '/*\n#include <unistd.h>\n*/\n// #include <fcntl.h>\n'
                                                '#include <sodium.h>\n#include <QString>\n')
        write(self.root, 'src/platform/Calls.cpp', '#include <sys/mman.h>\n#include <csignal>\n')
        code, lines, stderr = self.check()
        self.assertEqual(code, 0, '\n'.join(lines) + stderr)

    def test_an_unreadable_table_fails(self):
        write(self.root, 'docs/architecture.md', TABLE.replace('| `src/logic/` | `zenq_logic` | logic | `framework` |',
                                                               '| `src/logic/` | `zenq_logic` | `nowhere` |'))
        code, _, stderr = self.check()
        self.assertEqual(code, 2)
        self.assertIn('architecture.md:', stderr)


class TestClassesTest(unittest.TestCase):
    CMAKE = '''\
    function(zenq_add_test_suite name)
    endfunction()
    zenq_add_test_suite(core SKIP_REGULAR_EXPRESSION "not (set)"
      LIBRARIES zenq_core
      SOURCES
        ATest.cpp
        BTest.cpp
      CLASSES
        ATest
        # BTest is run below
    )
    add_test(NAME core.B COMMAND xvfb-run -a $<TARGET_FILE:test_core> --class BTest)
    '''

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        write(self.root, 'tests/CMakeLists.txt', self.CMAKE)
        write(self.root, 'tests/support/TestMain.h', '#define ZENQ_TEST_CLASS(Class) x\n')
        write(self.root, 'tests/core/ATest.cpp', 'class ATest {};\nZENQ_TEST_CLASS(ATest);\n')
        write(self.root, 'tests/core/BTest.cpp', 'ZENQ_TEST_CLASS(BTest);\n')

    def tearDown(self):
        self.directory.cleanup()

    def test_kept_rules_pass(self):
        code, lines, stderr = run('check_test_classes.py', self.root)
        self.assertEqual(code, 0, '\n'.join(lines) + stderr)

    def test_each_fault_is_named(self):
        cases = [
            ('tests/core/ATest.cpp', 'ZENQ_TEST_CLASS(ATest);\n\nZENQ_TEST_CLASS(CTest);\n',
             'tests/core/ATest.cpp:3: not-run: CTest'),
            ('tests/core/DTest.cpp', 'ZENQ_TEST_CLASS(DTest);\n', 'tests/core/DTest.cpp:1: not-built: '),
            ('tests/other/ETest.cpp', 'ZENQ_TEST_CLASS(ETest);\n', 'tests/other/ETest.cpp:1: not-run: ETest'),
            ('tests/core/BTest.cpp', '// ZENQ_TEST_CLASS(BTest);\n', 'tests/CMakeLists.txt:12: unknown: --class BTest'),
            ('tests/core/ATest.cpp', 'class ATest {};\n', 'tests/CMakeLists.txt:9: unknown: ATest'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, expected=expected):
                self.tearDown()
                self.setUp()  # a fresh tree with only this fault
                write(self.root, path, text)
                code, lines, _ = run('check_test_classes.py', self.root)
                self.assertEqual(code, 1, lines)
                self.assertTrue(any(line.startswith(expected) for line in lines), (expected, lines))


if __name__ == '__main__':
    unittest.main()
