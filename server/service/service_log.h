#pragma once

#include <QString>

// One line on standard error, prefixed with the UTC time. Never pass secrets
// (passwords, tokens, keys) to it.
void serviceLog(const QString &line);
