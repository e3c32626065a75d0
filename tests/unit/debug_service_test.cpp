/*
 * Exercises the debug log kept by the DebugService instance. Each test starts from a fresh home
 * directory, an emptied log and a clock pinned to one instant, so every entry carries the same
 * bracketed time prefix. Entries read [time][tag] message and are held newest first under a cap.
 * Export writes them oldest first to a file and passes it to ShareService, whose handler the tests
 * replace to capture or fail the share.
 */
#include "support/test_env.h"

#include "platform/clock.h"
#include "platform/share_service.h"
#include "services/debug_service.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>

class DebugServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TestEnv::freshHome();
        // The log lives in one shared instance, so it is emptied before each test and earlier
        // entries cannot leak in.
        DebugService::instance().clear();
        // A pinned clock makes the time prefix predictable; cleanup hands the clock an empty
        // source again.
        Clock::setSource([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7, 123)); });
    }
    void cleanup() { Clock::setSource({}); }

    void keepsTheLatest200NewestFirst()
    {
        for (int i = 1; i <= 201; ++i)
            DebugService::log(QStringLiteral("WS"), QStringLiteral("line %1").arg(i));
        const QStringList e = DebugService::instance().entries();
        QCOMPARE(e.size(), 200);
        QCOMPARE(e.first(), QStringLiteral("[09:05:07][WS] line 201"));
        QCOMPARE(e.last(), QStringLiteral("[09:05:07][WS] line 2"));
    }

    void clearNotifiesAnEmptyList()
    {
        DebugService::log(QStringLiteral("CHAT"), QStringLiteral("x"));
        // The spy is attached after the log call, so only the clear is counted; the signal's
        // argument is the new, empty list.
        QSignalSpy spy(&DebugService::instance(), &DebugService::entriesChanged);
        DebugService::instance().clear();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().first().toStringList().isEmpty());
    }

    void exportWritesOldestFirstAndShares()
    {
        QString sharedPath, sharedSubject;
        ShareService::setHandler([&](QString path, QString subject) -> QCoro::Task<QString> {
            sharedPath = path;
            sharedSubject = subject;
            co_return QString();
        });
        DebugService::log(QStringLiteral("A"), QStringLiteral("first"));
        DebugService::log(QStringLiteral("B"), QStringLiteral("second"));
        // Export joins entries oldest first, with a newline between them and none at the end, and
        // leaves the log's entries as they were.
        QCoro::waitFor(DebugService::instance().exportLog());
        QCOMPARE(sharedSubject, QStringLiteral("Boothmark Debug Log"));
        QVERIFY(sharedPath.endsWith(QLatin1String("/boothmark_debug_log.txt")));
        QFile f(sharedPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("[09:05:07][A] first\n[09:05:07][B] second"));
        QCOMPARE(DebugService::instance().entries().size(), 2); // unchanged by the export
    }

    void failedShareIsLoggedUnderExport()
    {
        // A handler that returns the text "no sheet" makes export log a failure under the EXPORT
        // tag, quoting that text, as the newest entry.
        ShareService::setHandler([](QString, QString) -> QCoro::Task<QString> { co_return QStringLiteral("no sheet"); });
        QCoro::waitFor(DebugService::instance().exportLog());
        QCOMPARE(DebugService::instance().entries().first(),
                 QStringLiteral("[09:05:07][EXPORT] Failed to export log: no sheet"));
    }
};

BOOTHMARK_TEST_MAIN(DebugServiceTest)
#include "debug_service_test.moc"
