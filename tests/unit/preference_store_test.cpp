/*
 * Tests PreferenceStore as a typed key-value file. Values keep their type after reopening, several
 * store objects on one path see each other's writes and removals, two threads writing at once lose
 * no keys, and an unreadable file is moved aside. Each test uses its own temporary folder and
 * builds stores on an explicit path, not the shared instance.
 */
#include "support/test_env.h"

#include "platform/preference_store.h"

#include <QFile>
#include <QThread>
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
        // A whole-number double such as 30.0 is still typed as a double after reloading, not as an
        // integer.
        QCOMPARE(s.value(QStringLiteral("whole")).typeId(), QMetaType::Double);
        // A key of another type is not read as this type.
        QVERIFY(!s.getString(QStringLiteral("flag")));
        // A key that was never set gives an empty result.
        QVERIFY(!s.getBool(QStringLiteral("missing")));
        // Integers also serve where a double is asked for.
        QCOMPARE(s.getDouble(QStringLiteral("big")), 9007199254740993.0);
        s.remove(QStringLiteral("text"));
        // The removal is already on disk, since a new store on the same path no longer has the
        // key.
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
        // Reads reflect the file and not only this object's own writes, and the window's later
        // write did not wipe the report's key.
        QCOMPARE(window.getString(QStringLiteral("last_report_date")), QStringLiteral("2026-12-16"));
        QCOMPARE(report.getString(QStringLiteral("user_email")), QStringLiteral("a@b.c"));
        QCOMPARE(report.getBool(QStringLiteral("grandma_mode")), false);
        report.remove(QStringLiteral("user_email"));
        QVERIFY(!window.contains(QStringLiteral("user_email")));
    }

    void concurrentWritersLoseNothing()
    {
        // Two writers at the same time, as the window and the background
        // report may be: every key of both must survive.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        auto writer = [path](const QString &prefix) {
            PreferenceStore store(path);
            for (int i = 0; i < 60; ++i)
                QVERIFY(store.setInt(prefix + QString::number(i), i));
        };
        QThread *a = QThread::create(writer, QStringLiteral("a"));
        QThread *b = QThread::create(writer, QStringLiteral("b"));
        a->start();
        b->start();
        // The 60-second limit makes a deadlock fail the test instead of hanging it, and each
        // thread is deleted only after it has finished.
        QVERIFY(a->wait(60000));
        QVERIFY(b->wait(60000));
        delete a;
        delete b;
        PreferenceStore check(path);
        // 120 keys means all 60 from each writer survived.
        QCOMPARE(check.keys().size(), 120);
        QCOMPARE(check.getInt(QStringLiteral("a59")), 59);
        QCOMPARE(check.getInt(QStringLiteral("b0")), 0);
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
        // The unparseable file is kept as prefs.json.damaged, the store starts empty, and later
        // writes to the original path work again.
        QVERIFY(s.keys().isEmpty());
        QVERIFY(QFile::exists(path + QStringLiteral(".damaged")));
        QVERIFY(s.setString(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(PreferenceStore(path).getString(QStringLiteral("k")), QStringLiteral("v"));
    }
};

BOOTHMARK_TEST_MAIN(PreferenceStoreTest)
#include "preference_store_test.moc"
