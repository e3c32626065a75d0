/*
 * Tests FontDownloadService, which fetches per-script font files from the service, caches them
 * under the support directory and reports loaded and registered families. Each test gets a fresh
 * home, a reset service and a local HTTP fixture. The fixture's base URL goes into the service URL
 * environment variable, so requests reach routes the test sets and the test can count the hits.
 * The Hebrew font is the sample download, and ensure turns an awaited ensureLoaded into its error
 * text.
 */
#include "support/local_http_fixture.h"
#include "support/test_env.h"

#include "platform/app_paths.h"
#include "services/font_download_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

class FontDownloadTest : public QObject
{
    Q_OBJECT
    LocalHttpFixture *_http = nullptr;
    FontDownloadService &fonts() { return FontDownloadService::instance(); }
    // The path where the Hebrew font should be cached; tests check its size to tell a saved
    // download from an empty or missing file.
    QString cacheFile() const { return AppPaths::supportDir() + QStringLiteral("/fonts/NotoSansHebrew-Regular.ttf"); }
    const QString route = QStringLiteral("/fonts/NotoSansHebrew-Regular.ttf");

    // Supplies the download body by reading the system's installed copy. It returns an empty array
    // if the file cannot be opened, so byte-for-byte checks rely on that file being present.
    static QByteArray realFont()
    {
        QFile f(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs ensureLoaded and returns the error text ("" on success).
    QString ensure(const QString &code) { return TestEnv::waitCatching(fonts().ensureLoaded(code)); }

private slots:
    void init()
    {
        TestEnv::freshHome();
        // Clears the service's in-memory state, which the shared instance would otherwise keep
        // from the previous test.
        fonts().resetForTests();
        _http = new LocalHttpFixture(this);
        QVERIFY(_http->start());
        // The base URL comes from the started fixture, so this must follow start().
        qputenv("BOOTHMARK_SERVICE_URL", _http->baseUrl().toUtf8());
    }
    void cleanup() { delete _http; }

    void scriptTableAndLabels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("label");
        QTest::newRow("ar") << "ar" << "NotoSansArabicDL" << "33 KB";
        QTest::newRow("ur shares Arabic") << "ur" << "NotoSansArabicDL" << "33 KB";
        QTest::newRow("hi") << "hi" << "NotoSansDevanagariDL" << "132 KB";
        QTest::newRow("CJK needs none") << "ja" << "" << "";
    }
    // Codes that need no script font get no entry, and isLoaded reports them as already loaded; ur
    // maps to the same Arabic family as ar.
    void scriptTableAndLabels()
    {
        QFETCH(QString, code);
        QFETCH(QString, family);
        QFETCH(QString, label);
        const auto f = FontDownloadService::fontFor(code);
        QCOMPARE(f ? f->family : QString(), family);
        QCOMPARE(f ? f->approxLabel() : QString(), label);
        QCOMPARE(fonts().isLoaded(code), family.isEmpty());
    }

    void approxLabelBoundary()
    {
        // Below 1024 bytes the size is shown in bytes; from 1024 up it is rounded to whole KB, so
        // 1536 bytes (1.5 KB) shows as "2 KB".
        QCOMPARE((ScriptFont{"F", "f.ttf", 1023}.approxLabel()), QStringLiteral("1023 B"));
        QCOMPARE((ScriptFont{"F", "f.ttf", 1024}.approxLabel()), QStringLiteral("1 KB"));
        QCOMPARE((ScriptFont{"F", "f.ttf", 1536}.approxLabel()), QStringLiteral("2 KB"));
    }

    void downloadsOnceThenUsesTheCache()
    {
        _http->setRoute(route, {200, realFont(), "font/ttf", 0});
        QSignalSpy changed(&fonts(), &FontDownloadService::changed);
        QCOMPARE(ensure(QStringLiteral("he")), QString());
        QVERIFY(fonts().isLoaded(QStringLiteral("he")));
        QVERIFY(!fonts().isDownloading(QStringLiteral("he")));
        QCOMPARE(changed.count(), 2); // downloading, then done
        QCOMPARE(fonts().loadedFamilies(), QStringList{QStringLiteral("NotoSansHebrewDL")});
        QVERIFY(!fonts().registeredFamilies().isEmpty());
        QCOMPARE(QFile(cacheFile()).size(), realFont().size());
        // A new process: the cached file is used, no request.
        fonts().resetForTests();
        // resetForTests drops in-memory state but not the cached file, so this call finds the font
        // on disk; a hit count still at 1 proves no second request was made.
        QCOMPARE(ensure(QStringLiteral("he")), QString());
        QCOMPARE(_http->hits(route), 1);
    }

    void emptyCachedFileIsFetchedAgain()
    {
        QDir().mkpath(AppPaths::supportDir() + QStringLiteral("/fonts"));
        QFile empty(cacheFile());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        _http->setRoute(route, {200, realFont(), "font/ttf", 0});
        // A zero-length cached file is not taken as a font, so one request is made and the file is
        // rewritten with content.
        QCOMPARE(ensure(QStringLiteral("he")), QString());
        QCOMPARE(_http->hits(route), 1);
        QVERIFY(QFile(cacheFile()).size() > 0);
    }

    void httpErrorNamesFamilyAndStatus()
    {
        // No route is set yet, so the fixture answers 404, and the message names the family and
        // that status.
        QCOMPARE(ensure(QStringLiteral("he")), QStringLiteral("Could not download NotoSansHebrewDL (HTTP 404)"));
        QVERIFY(!fonts().isLoaded(QStringLiteral("he")));
        QVERIFY(!fonts().isDownloading(QStringLiteral("he")));
        _http->setRoute(route, {200, QByteArray(), "font/ttf", 0});
        // A 200 reply with an empty body also fails, reported with status 200, and no non-empty
        // cache file is left behind.
        QCOMPARE(ensure(QStringLiteral("he")), QStringLiteral("Could not download NotoSansHebrewDL (HTTP 200)"));
        QVERIFY(!QFile::exists(cacheFile()) || QFile(cacheFile()).size() == 0);
    }

    void languagesWithoutScriptFontNeedNothing()
    {
        // German needs no script font, so the call succeeds without any request.
        QCOMPARE(ensure(QStringLiteral("de")), QString());
        QCOMPARE(_http->hits(route), 0);
    }
};

BOOTHMARK_TEST_MAIN(FontDownloadTest)
#include "font_download_test.moc"
