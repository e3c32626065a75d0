#pragma once

#include <QString>
#include <QVariantMap>

// Values of a decoded service reply as the application stores them.
namespace ReplyValues {
// The value as text: absent or null gives `fallback`; a whole number loses
// its ".0" (a port of 587 stays "587").
QString text(const QVariantMap &reply, const QString &key, const QString &fallback = QString());
} // namespace ReplyValues
