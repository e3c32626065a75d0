#include "utils/number_input.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {
std::optional<QChar> &separatorOverride()
{
    static std::optional<QChar> value;
    return value;
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || u == 0x00A0 || u == 0x202F || u == 0x2007 || u == 0xFEFF;
}

// An optional "-", one to three digits, then groups of "," and three digits.
bool isCommaGrouped(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,3}(,[0-9]{3})+$"));
    return re.match(s).hasMatch();
}

// As above, with "." or "," before each group (they may differ).
bool isGroupedEither(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,3}([.,][0-9]{3})+$"));
    return re.match(s).hasMatch();
}

// A plain decimal floating-point literal: sign, digits, fraction, exponent.
std::optional<double> readDecimal(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    // An exponent too large for a double overflows; such a number is not a
    // usable price or quantity.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> readInteger(const QString &digits)
{
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}
} // namespace

namespace NumberInput {

QChar _deviceDecimalSeparator()
{
    if (separatorOverride())
        return *separatorOverride();
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

QString _normalize(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isBlank(c))
            out.append(c);
    }
    return out;
}

} // namespace NumberInput

void setDeviceDecimalSeparatorForTesting(std::optional<QChar> separator)
{
    separatorOverride() = separator;
}

std::optional<double> parseUserDouble(const QString &text)
{
    QString s = NumberInput::_normalize(text);
    if (s.isEmpty())
        return std::nullopt;

    const bool hasComma = s.contains(QLatin1Char(','));
    const bool hasDot = s.contains(QLatin1Char('.'));
    if (hasComma && hasDot) {
        // Whichever separator comes last is the decimal one.
        if (s.lastIndexOf(QLatin1Char(',')) > s.lastIndexOf(QLatin1Char('.'))) {
            s.remove(QLatin1Char('.'));
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            s.remove(QLatin1Char(','));
        }
    } else if (hasComma) {
        if (NumberInput::_deviceDecimalSeparator() == QLatin1Char(',') || !isCommaGrouped(s)) {
            if (s.count(QLatin1Char(',')) > 1)
                return std::nullopt;
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            s.remove(QLatin1Char(','));
        }
    } else if (hasDot) {
        if (s.count(QLatin1Char('.')) > 1)
            s.remove(QLatin1Char('.'));
    }
    return readDecimal(s);
}

std::optional<qint64> parseUserInt(const QString &text)
{
    QString s = NumberInput::_normalize(text);
    if (s.isEmpty())
        return std::nullopt;

    if (isGroupedEither(s)) {
        s.remove(QLatin1Char('.'));
        s.remove(QLatin1Char(','));
        return readInteger(s);
    }
    // Whole numbers are read exactly rather than through a double, which
    // would lose digits beyond 2^53.
    static const QRegularExpression plainInteger(QStringLiteral("^[+-]?[0-9]+$"));
    if (plainInteger.match(s).hasMatch())
        return readInteger(s);

    const std::optional<double> d = parseUserDouble(text);
    if (!d)
        return std::nullopt;
    const double r = std::round(*d); // halves away from zero
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!(r >= -limit && r < limit))
        return std::nullopt;
    return static_cast<qint64>(r);
}
