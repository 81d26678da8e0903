#pragma once
// Trace text made safe for a terminal: whoever runs the headless console must not have their screen
// cleared, their title set or their keyboard remapped by a line some program traced. Thread-safe.
#include <QString>

// True when the line holds something a terminal would act on or mis-decode: a C0 control character
// other than TAB, DEL, a C1 control character, or a surrogate without its partner.
bool NeedsTerminalEscaping(QStringView line);

// The line with control characters in caret notation ("^[" for ESC, "^?" for DEL, "M-^[" for the C1
// character U+009B, as `cat -v` writes them) and every unpaired surrogate replaced by U+FFFD, so that it
// stays within its own line. TAB and all other characters are kept.
QString TerminalSafeText(QStringView line);

// Text of several lines (each ended by LF or CR LF) with each line as TerminalSafeText shows it and the
// line breaks kept; a CR that ends no line is shown as "^M", since it would let the rest overwrite it.
QString TerminalSafeLines(QStringView text);
