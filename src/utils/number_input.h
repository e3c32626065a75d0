#pragma once

#include <QChar>
#include <QString>
#include <optional>

// Reading numbers typed by the user.
//
// Buyers type on machines set to many locales: with a decimal point or a
// decimal comma, with or without thousands grouping, and with spaces (also
// no-break and narrow no-break spaces) pasted from other programs. Every
// numeric field of the application reads its text through these two
// functions so that the same input always gives the same number.

// A finite double, or nothing when the text is empty or cannot be read.
std::optional<double> parseUserDouble(const QString &text);

// A 64-bit integer, or nothing. Grouped integers ("1.234", "1,234,567") are
// read whole; anything else is read as a decimal and rounded to the nearest
// integer, halves away from zero. Values outside the 64-bit range give nothing.
std::optional<qint64> parseUserInt(const QString &text);

// Replaces the device's decimal separator (tests); nothing restores the
// platform locale's separator.
void setDeviceDecimalSeparatorForTesting(std::optional<QChar> separator);

namespace NumberInput {
// The decimal separator of the platform's current locale, "." when it cannot
// be determined (or the separator set for tests).
QChar _deviceDecimalSeparator();

// The text without any white space (also U+00A0 and U+202F).
QString _normalize(const QString &text);
} // namespace NumberInput
