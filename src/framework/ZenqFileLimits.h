#pragma once
// How much the programs read of each kind of file they find in an installation, its configuration or a
// directory the user names: more than any real file of the kind holds, little enough that a planted or
// damaged file cannot exhaust memory. docs/installation.md lists them under "Limits".
#include <QtGlobal>

// Configuration files (N.Zenq, N.Zenqc), the templates they are made from, the console's menu info.
inline constexpr qint64 ZenqConfigurationFileReadLimit = qint64(16) << 20;
// Sources, SXT files, project groups, source templates, files of a bulk operation, copies into a set.
inline constexpr qint64 ZenqTextFileReadLimit = qint64(64) << 20;
// The documentation page's style sheet.
inline constexpr qint64 ZenqStyleSheetReadLimit = qint64(4) << 20;
// The record of a configuration set being saved (the set's name).
inline constexpr qint64 ZenqSetRecordReadLimit = qint64(64) << 10;
// A trace file opened for display ("Open tracefile...").
inline constexpr qint64 ZenqTraceFileReadLimit = qint64(1) << 30;
