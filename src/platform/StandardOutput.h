#pragma once
// Standard output of a program that writes its lines for a terminal or a pipe.
#include <QByteArray>

namespace platform {

// Standard output is a terminal (not a pipe or a file).
bool standardOutputIsTerminal();

// Writes all bytes to standard output, retrying after interruptions. False when it is closed or fails:
// nobody reads the lines any more.
bool writeToStandardOutput(const QByteArray &bytes);

} // namespace platform
