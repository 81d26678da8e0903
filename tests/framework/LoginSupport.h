#pragma once
// Whether a user logs in with a password, as a caller of a service does before each call.
#include "framework/ZenqApplicationConnection.h"

#include <QString>

#include <stdexcept>

inline bool logsIn(const QString &user, const QString &password)
{
    QString profiles;
    QString language;
    try {
        return !ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(nullptr, QStringLiteral("ZenqConsole"),
                                                                                TZenqApplicationType::ConsoleCaller,
                                                                                user, password, profiles, language)
                    .isEmpty();
    } catch (const std::runtime_error &) {
        return false;
    }
}
