#pragma once
// Lets one test executable run several QtTest classes: each test file registers its class with
// ZENQ_TEST_CLASS, and the shared main runs them all, or only the one named by --class NAME (CTest runs
// each class so; a name that is not registered fails). A new class is also added to the suite's CLASSES
// in tests/CMakeLists.txt.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace zenqtest {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
int registerTestClass(const char *name, TestFactory factory);

} // namespace zenqtest

// NOLINTBEGIN(bugprone-macro-parentheses): the argument is a class name, pasted and stringized
#define ZENQ_TEST_CLASS(Class)                                                                                         \
    static const int zenqTestRegistered_##Class =                                                                      \
        zenqtest::registerTestClass(#Class, [] { return std::unique_ptr<QObject>(new Class); })
// NOLINTEND(bugprone-macro-parentheses)
