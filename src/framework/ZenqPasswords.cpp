/*
 * Makes and checks user password hashes: new ones come from libsodium's crypto_pwhash_str with the
 * interactive limits. Checking picks a path by the stored prefix, either recomputing the unsalted
 * SHA-256 form and comparing it without early exit, or copying the "$argon2" string into a
 * terminated buffer for crypto_pwhash_str_verify.
 */
#include "ZenqPasswords.h"

#include "ZenqCrypt.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <sodium.h>
#include <stdexcept>

namespace {

const QString unsaltedPrefix = QStringLiteral("sha256:");

// Compares without stopping at the first difference, so the time taken tells nothing about the hash.
bool sameText(const QString &a, const QString &b)
{
    // Both sides are lowercased, so hex digits match in either case and the prefix agrees with the
    // case-insensitive startsWith.
    const QByteArray left = a.toUtf8().toLower();
    const QByteArray right = b.toUtf8().toLower();
    if (left.size() != right.size())
        return false;
    char difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference = char(difference | (left.at(i) ^ right.at(i)));
    return difference == 0;
}

QString unsaltedHash(const QString &storedUserName, const QString &password)
{
    // The digest covers the stored name, a colon and the password, for example "Ann:secret",
    // hex-encoded after the prefix.
    return unsaltedPrefix
        + QString::fromLatin1(QCryptographicHash::hash((storedUserName + QLatin1Char(':') + password).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex());
}

} // namespace

QString ZenqUserPasswordHash(const QString &password)
{
    // libsodium must be initialized before any crypto_pwhash call, so each path that uses it calls
    // this first.
    ZenqEnsureSodium();
    const QByteArray secret = password.toUtf8();
    // Zero-filled, so the buffer is terminated when fromLatin1 reads it as a C string.
    std::array<char, crypto_pwhash_STRBYTES> hash {};
    if (crypto_pwhash_str(hash.data(), secret.constData(), static_cast<unsigned long long>(secret.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("The password cannot be hashed: there is not enough memory.");
    return QString::fromLatin1(hash.data());
}

bool ZenqUserPasswordMatches(const QString &storedHash, const QString &storedUserName, const QString &password)
{
    if (storedHash.startsWith(unsaltedPrefix, Qt::CaseInsensitive))
        return sameText(unsaltedHash(storedUserName, password), storedHash);
    if (!storedHash.startsWith(QLatin1String("$argon2")))
        return false;
    // libsodium reads the hash as a C string of at most crypto_pwhash_STRBYTES with its terminator.
    const QByteArray encoded = storedHash.toLatin1();
    std::array<char, crypto_pwhash_STRBYTES> hash {};
    // A string of STRBYTES or more leaves no room for the terminator, and an embedded NUL would
    // cut it short; both count as no match.
    if (encoded.size() >= qsizetype(hash.size()) || encoded.contains('\0'))
        return false;
    std::copy(encoded.begin(), encoded.end(), hash.begin());
    ZenqEnsureSodium();
    const QByteArray secret = password.toUtf8();
    return crypto_pwhash_str_verify(hash.data(), secret.constData(), static_cast<unsigned long long>(secret.size()))
        == 0;
}
