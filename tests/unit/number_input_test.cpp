/*
 * Tests parseUserDouble and parseUserInt, which read numbers typed with either decimal separator
 * and with dots, commas or spaces as grouping, and checks the shape of IDs from
 * IdService::generateUuid. Most rows go through the both helper, which runs them once with the
 * device separator forced to a point and once to a comma, and both runs must agree; only rows
 * written out separately depend on the device. The forced separator is process-wide state set by
 * setDeviceDecimalSeparatorForTesting, and cleanup clears it after every test.
 */
#include "support/test_env.h"

#include "platform/clock.h"
#include "services/id_service.h"
#include "utils/number_input.h"

#include <QRegularExpression>

// Registers the optional types so they can be used as QFETCH columns.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
const QChar kPoint = QLatin1Char('.');
const QChar kComma = QLatin1Char(',');
// An empty optional means the parser must reject the text.
const std::optional<double> noDouble;
const std::optional<qint64> noInt;
} // namespace

class NumberInputTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setDeviceDecimalSeparatorForTesting(std::nullopt); }

    void parsesDoubles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("device");
        QTest::addColumn<std::optional<double>>("expected");

        // The suffix keeps the two rows of each case distinctly named.
        const auto both = [](const char *name, const QString &text, std::optional<double> v) {
            QTest::newRow((QByteArray(name) + " / point").constData()) << text << kPoint << v;
            QTest::newRow((QByteArray(name) + " / comma").constData()) << text << kComma << v;
        };
        both("empty", QString(), noDouble);
        both("blanks", QStringLiteral("   \t "), noDouble);
        // No-break and narrow no-break spaces count as blanks, so these rows are empty too.
        both("no-break blanks", QStringLiteral("\u00A0\u202F"), noDouble);
        both("plain integer", QStringLiteral("42"), 42.0);
        both("decimal point", QStringLiteral("12.5"), 12.5);
        both("decimal comma", QStringLiteral("12,5"), 12.5);
        // A comma followed by one or two digits is a decimal separator whatever the device uses.
        both("one comma one digit", QStringLiteral("1,5"), 1.5);
        // One dot followed by three digits stays decimal; only repeated dots are read as grouping.
        both("single dot not grouping", QStringLiteral("1.234"), 1.234);
        both("dots grouping", QStringLiteral("1.234.567"), 1234567.0);
        // When both kinds appear, the last one is the decimal separator and the earlier ones must
        // split groups of three.
        both("european full", QStringLiteral("1.234.567,89"), 1234567.89);
        both("english full", QStringLiteral("1,234,567.89"), 1234567.89);
        both("european short", QStringLiteral("1.234,56"), 1234.56);
        both("english short", QStringLiteral("1,234.56"), 1234.56);
        // Two commas with a one-digit final group fit neither reading, so the text is rejected.
        both("two commas not grouped", QStringLiteral("1,234,5"), noDouble);
        both("surrounding blanks", QStringLiteral("  7.5 \n"), 7.5);
        both("space group", QStringLiteral("1 234.5"), 1234.5);
        both("no-break space group", QStringLiteral("1\u00A0234,5"), 1234.5);
        both("narrow no-break space group", QStringLiteral("12\u202F500"), 12500.0);
        both("negative", QStringLiteral("-3.25"), -3.25);
        both("negative comma", QStringLiteral("-3,25"), -3.25);
        both("exponent", QStringLiteral("1.5e3"), 1500.0);
        both("leading dot", QStringLiteral(".5"), 0.5);
        both("letters", QStringLiteral("abc"), noDouble);
        both("trailing letters", QStringLiteral("12kg"), noDouble);
        // Words for infinity and not-a-number are rejected, and so is a value beyond double range.
        both("infinity word", QStringLiteral("Infinity"), noDouble);
        both("nan word", QStringLiteral("NaN"), noDouble);
        both("overflow", QStringLiteral("1e400"), noDouble);
        // The last dot is decimal and the earlier comma is dropped even though it is not followed
        // by three digits, giving 12.3; in the next row the commas come last and repeat, so the
        // text is rejected.
        both("mixed last dot wins after commas", QStringLiteral("1,2.3"), 12.3);
        both("stray separators", QStringLiteral("1.2,3,4"), noDouble);

        // A comma followed by groups of three digits depends on the device.
        QTest::newRow("1,234 / point") << QStringLiteral("1,234") << kPoint << std::optional<double>(1234.0);
        // With a comma device a single comma before three digits is decimal, and two such commas
        // cannot both be decimal, so they are rejected.
        QTest::newRow("1,234 / comma") << QStringLiteral("1,234") << kComma << std::optional<double>(1.234);
        QTest::newRow("12,345,678 / point") << QStringLiteral("12,345,678") << kPoint
                                            << std::optional<double>(12345678.0);
        QTest::newRow("12,345,678 / comma") << QStringLiteral("12,345,678") << kComma << noDouble;
        QTest::newRow("-1,234 / point") << QStringLiteral("-1,234") << kPoint << std::optional<double>(-1234.0);
        // A leading run of four digits cannot be a thousands group, so the comma is decimal even
        // on a point device.
        QTest::newRow("1234,567 / point") << QStringLiteral("1234,567") << kPoint
                                          << std::optional<double>(1234.567);
    }

    void parsesDoubles()
    {
        QFETCH(QString, text);
        QFETCH(QChar, device);
        QFETCH(std::optional<double>, expected);
        setDeviceDecimalSeparatorForTesting(device);
        const std::optional<double> got = parseUserDouble(text);
        QCOMPARE(got.has_value(), expected.has_value());
        // The values are compared only when one is expected, so an empty result is never
        // dereferenced.
        if (expected)
            QCOMPARE(*got, *expected);
    }

    void parsesInts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("device");
        QTest::addColumn<std::optional<qint64>>("expected");

        const auto both = [](const char *name, const QString &text, std::optional<qint64> v) {
            QTest::newRow((QByteArray(name) + " / point").constData()) << text << kPoint << v;
            QTest::newRow((QByteArray(name) + " / comma").constData()) << text << kComma << v;
        };
        both("empty", QString(), noInt);
        both("blanks", QStringLiteral("  "), noInt);
        both("plain", QStringLiteral("250"), qint64(250));
        // Unlike the double parser, the integer parser reads a dot before three digits as
        // grouping, giving 1234.
        both("dot group", QStringLiteral("1.234"), qint64(1234));
        both("comma groups", QStringLiteral("1,234,567"), qint64(1234567));
        both("mixed groups", QStringLiteral("1.234,567"), qint64(1234567));
        both("negative group", QStringLiteral("-1,234"), qint64(-1234));
        both("narrow space group", QStringLiteral("12\u202F500"), qint64(12500));
        both("no-break space group", QStringLiteral("1\u00A0000"), qint64(1000));
        // Fractions round half away from zero: 2.4 gives 2, 2.5 gives 3, and -2.5 gives -3.
        both("rounds down", QStringLiteral("2.4"), qint64(2));
        both("half up", QStringLiteral("2.5"), qint64(3));
        both("half comma", QStringLiteral("2,5"), qint64(3));
        both("negative half away from zero", QStringLiteral("-2.5"), qint64(-3));
        both("negative below half", QStringLiteral("-2.4"), qint64(-2));
        both("letters", QStringLiteral("abc"), noInt);
        // The whole int64 range is accepted; one past the maximum is rejected, whether plain,
        // grouped or written as an exponent.
        both("max int64", QStringLiteral("9223372036854775807"), qint64(9223372036854775807LL));
        both("beyond int64", QStringLiteral("9223372036854775808"), noInt);
        both("grouped beyond int64", QStringLiteral("9,223,372,036,854,775,808"), noInt);
        both("decimal beyond int64", QStringLiteral("1e19"), noInt);
        // 2^53 + 1 comes back exactly, which a detour through double would not give.
        both("exact beyond 2^53", QStringLiteral("9007199254740993"), qint64(9007199254740993LL));
    }

    void parsesInts()
    {
        QFETCH(QString, text);
        QFETCH(QChar, device);
        QFETCH(std::optional<qint64>, expected);
        setDeviceDecimalSeparatorForTesting(device);
        const std::optional<qint64> got = parseUserInt(text);
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*got, *expected);
    }

    void deviceSeparatorComesFromLocaleUnlessSet()
    {
        setDeviceDecimalSeparatorForTesting(kComma);
        QCOMPARE(NumberInput::_deviceDecimalSeparator(), kComma);
        setDeviceDecimalSeparatorForTesting(std::nullopt);
        const QString point = QLocale::system().decimalPoint();
        // When nothing is forced, the first character of the system locale's decimal point is
        // used, or a point if that is empty.
        QCOMPARE(NumberInput::_deviceDecimalSeparator(), point.isEmpty() ? kPoint : point.at(0));
    }

    void uuidIsMillisecondsDashRandom()
    {
        const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1709647629123);
        // A fixed clock gives every ID the same millisecond prefix.
        Clock::setSource([fixed] { return fixed; });
        QSet<QString> randomParts;
        for (int i = 0; i < 50; ++i) {
            const QString id = IdService::generateUuid();
            // The random part after the dash is 0 or one to six digits with no leading zero.
            static const QRegularExpression shape(QStringLiteral("^1709647629123-(0|[1-9][0-9]{0,5})$"));
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            randomParts.insert(id.section(QLatin1Char('-'), 1));
        }
        // Resets the clock source so later code sees real time again.
        Clock::setSource({});
        // Fifty draws from a million values within one millisecond: at most a
        // rare collision.
        QVERIFY(randomParts.size() >= 48);
    }
};

BOOTHMARK_TEST_MAIN(NumberInputTest)
#include "number_input_test.moc"
