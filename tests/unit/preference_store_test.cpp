#include "support/test_env.h"

#include "platform/preference_store.h"

#include <QFile>
#include <QTemporaryDir>

class PreferenceStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void valuesReadBackWithTheirType()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        {
            PreferenceStore s(path);
            s.setString(QStringLiteral("text"), QStringLiteral("Grüße \"quoted\""));
            s.setBool(QStringLiteral("flag"), false);
            s.setInt(QStringLiteral("big"), 9007199254740993LL); // beyond a double's exact range
            s.setDouble(QStringLiteral("rate"), 7.25);
            s.setDouble(QStringLiteral("whole"), 30.0);
        }
        PreferenceStore s(path);
        QCOMPARE(s.getString(QStringLiteral("text")), QStringLiteral("Grüße \"quoted\""));
        QCOMPARE(s.getBool(QStringLiteral("flag")), false);
        QCOMPARE(s.getInt(QStringLiteral("big")), 9007199254740993LL);
        QCOMPARE(s.getDouble(QStringLiteral("rate")), 7.25);
        QCOMPARE(s.value(QStringLiteral("whole")).typeId(), QMetaType::Double);
        // A key of another type is not read as this type.
        QVERIFY(!s.getString(QStringLiteral("flag")));
        QVERIFY(!s.getBool(QStringLiteral("missing")));
        // Integers also serve where a double is asked for.
        QCOMPARE(s.getDouble(QStringLiteral("big")), 9007199254740993.0);
        s.remove(QStringLiteral("text"));
        QVERIFY(!PreferenceStore(path).contains(QStringLiteral("text")));
    }

    void twoWritersKeepEachOthersKeys()
    {
        // Two stores on one file behave like the window and the background report.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        PreferenceStore window(path);
        PreferenceStore report(path);
        window.setString(QStringLiteral("user_email"), QStringLiteral("a@b.c"));
        report.setString(QStringLiteral("last_report_date"), QStringLiteral("2026-12-16"));
        window.setBool(QStringLiteral("grandma_mode"), false);
        QCOMPARE(window.getString(QStringLiteral("last_report_date")), QStringLiteral("2026-12-16"));
        QCOMPARE(report.getString(QStringLiteral("user_email")), QStringLiteral("a@b.c"));
        QCOMPARE(report.getBool(QStringLiteral("grandma_mode")), false);
        report.remove(QStringLiteral("user_email"));
        QVERIFY(!window.contains(QStringLiteral("user_email")));
    }

    void damagedFileIsKeptAsideAndStoreStartsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        PreferenceStore s(path);
        QVERIFY(s.keys().isEmpty());
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
        QVERIFY(s.setString(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(PreferenceStore(path).getString(QStringLiteral("k")), QStringLiteral("v"));
    }
};

BOOTHMARK_TEST_MAIN(PreferenceStoreTest)
#include "preference_store_test.moc"
