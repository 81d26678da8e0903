#pragma once
// Where the message-bus endpoints and lock files of this user live. Thread-safe.
#include <QString>

namespace platform {

// $ZENQ_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zenq, else /tmp/zenq-<uid>. Created on first use with mode
// 0700 so that no other user can reach the console's endpoints. Throws std::runtime_error, with a
// message that names the directory and the reason, when it cannot be created, is no directory (a link
// included), belongs to another user, or already existed writable by group or others; an own directory
// that others can only read is made 0700.
QString runtimeDirectory();

// A sub-directory of the runtime directory, created (0700) when missing.
QString runtimeSubDirectory(const QString &name);

// The user's private directory for state that outlives a session: $XDG_STATE_HOME/zenq, else
// ~/.local/state/zenq. Created 0700 on first use; throws std::runtime_error like runtimeDirectory.
QString privateStateDirectory();

// The user's private directory for data that may be thrown away: $XDG_CACHE_HOME/zenq, else
// ~/.cache/zenq. Created 0700 on first use; throws std::runtime_error like runtimeDirectory.
QString privateCacheDirectory();

} // namespace platform
