#pragma once
// The password hashes of the framework's users (the PasswordHash attribute of <User>). Thread-safe.
#include <QString>

// A new hash of the password: Argon2id ("$argon2id$v=19$m=65536,t=2,p=1$SALT$HASH") with a random salt,
// so two hashes of one password differ and a copy of the configuration gives no password away cheaply.
// Throws std::runtime_error when the memory for it is missing.
QString ZenqUserPasswordHash(const QString &password);

// True when the password is the one the stored hash was made from. Besides Argon2id it accepts the form
// of older installations, "sha256:" and the SHA-256 (hex) of "Name:password" with the name as written in
// the Name attribute, so their users still log in; nothing writes that form any more. An empty or
// unknown hash matches no password.
bool ZenqUserPasswordMatches(const QString &storedHash, const QString &storedUserName, const QString &password);
