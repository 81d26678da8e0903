#pragma once
// Standard output and error of a program that writes its lines for a terminal or a pipe.
#include <QByteArray>

namespace platform {

// Standard output is a terminal (not a pipe or a file).
bool standardOutputIsTerminal();

// Write all bytes to standard output or error, retrying after interruptions. False when the stream is
// closed or fails: nobody reads the lines any more.
bool writeToStandardOutput(const QByteArray &bytes);
bool writeToStandardError(const QByteArray &bytes);

} // namespace platform
