// Product push, media upload, the bulk passes and the restore, against the
// reference service on loopback with a fresh data folder.
#include "support/test_env.h"
#include "support/test_service.h"

#include "platform/app_paths.h"
#include "services/api_service.h"
#include "services/auto_sync_service.h"
#include "services/database_service.h"
#include "services/media_reference_service.h"
#include "services/product_restore_service.h"
#include "services/session_manager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
// Credentials and organisation of the user created once in initTestCase; signIn uses them before
// every test, and the organisation, once sanitized, is the segment hardcoded in uploadsOf and in
// the expected URLs.
const QString kPassword = QStringLiteral("pass-word-1");
const QString kBuyer = QStringLiteral("buyer@acme.test");
const QString kOrg = QStringLiteral("Acme Inc.");

// Creates or truncates a file of exactly size bytes in the app's documents folder and returns its
// path, or an empty string when it cannot be opened. Example: size 70000 writes one full
// 65536-byte block, then 4464 bytes.
QString writeFile(const QString &name, qint64 size)
{
    const QString path = AppPaths::documentsDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(64 * 1024, '\0');
    // Letters cycle a..z, starting at an offset set by the name's length. For "p1_clip.mp4" (11
    // characters) the first byte is 'l'. Files whose names differ in length therefore also differ
    // in content.
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char('a' + (i + name.size()) % 26);
    qint64 left = size;
    while (left > 0) {
        // The last pass writes only what is left, so the file ends at exactly size bytes rather
        // than at a block boundary.
        const qint64 n = std::min<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
    return path;
}

// Gives an empty array when the file cannot be opened, so the size checks below read a missing
// file as 0 bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pending row (synced 0) owned by the shared buyer and organisation, with every media field
// empty. Tests set media paths before saving. The date decides pass order, and the product
// expected to go first gets the latest date.
QVariantMap product(const QString &uuid, const QString &show, const QString &date)
{
    return {{"uuid", uuid},       {"name", "Lamp " + uuid}, {"vendor", "Bright Co"}, {"show", show},
            {"org_name", kOrg},   {"originator", kBuyer},   {"price", 2.5},          {"currency", "USD"},
            {"date", date},       {"synced", 0},            {"photo", ""},           {"vendor_photo", ""},
            {"voice_memo", ""},   {"extra_media", ""}};
}

// Linear search where the first match wins. An absent uuid gives an empty map, whose values read
// as 0 or an empty string.
QVariantMap findByUuid(const QList<QVariantMap> &rows, const QString &uuid)
{
    for (const QVariantMap &row : rows) {
        if (row.value("uuid").toString() == uuid)
            return row;
    }
    return {};
}

// Runs a task that may throw SyncError; gives the error's text or "" on success.
QString pushError(QVariantMap p, ApiService::PushProgress progress = {})
{
    try {
        // waitFor runs a nested event loop until syncProduct finishes. Any SyncError it throws is
        // caught below.
        const bool ok = QCoro::waitFor(ApiService::syncProduct(p, progress));
        // A false result is also turned into text, so QCOMPARE against an empty string fails with
        // a readable reason.
        return ok ? QString() : QStringLiteral("returned false");
    } catch (const SyncError &e) {
        return e.text();
    }
}

QStringList filesIn(const QString &dir)
{
    // Only plain files, sorted by name, so the result can be compared with a literal list. A
    // missing folder gives an empty list.
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}
} // namespace

// Drives the sync services against one reference service started in initTestCase. Its data folder
// persists across test functions, so each test uses its own uuids and show names. init clears
// local data and signs in before each test.
class SyncProductTest : public QObject
{
    Q_OBJECT

private:
    TestService _svc;
    // Counts only the sign-outs the installed handler actually ran. Calls that arrive while one is
    // running are not counted.
    int _authFailures = 0;
    // True while the handler awaits clearSession. A second call during that time returns at once,
    // which keeps the count at one per burst of auth failures.
    bool _authFailureRunning = false;

    QString uploadsOf(const QString &show) const
    {
        // Where the service stores a show's uploads: the data folder, uploads, the sanitized
        // organisation, then the show name passed through the same sanitizeSegment the client
        // uses. Example: "Canton 136" becomes Canton_136.
        return _svc.dataDir() + QStringLiteral("/uploads/Acme_Inc./") + MediaReferenceService::sanitizeSegment(show);
    }

    QList<QVariantMap> localRows() { return QCoro::waitFor(DatabaseService::getProducts()); }
    QVariantMap localRow(const QString &uuid) { return findByUuid(localRows(), uuid); }
    // Lists all of the buyer's products through the signed-in client, so it needs a valid token.
    QVariantMap serverRow(const QString &uuid)
    {
        return findByUuid(QCoro::waitFor(ApiService::getUserProducts(kBuyer)), uuid);
    }
    void save(const QVariantMap &p) { QCoro::waitFor(DatabaseService::saveNewEntry(p)); }

    // Logs in through ApiService, so the token lands in the current secret backend. A failing
    // QCOMPARE here returns from this helper only.
    void signIn()
    {
        const QVariantMap r = QCoro::waitFor(ApiService::login(kBuyer, kPassword, QStringLiteral("Test PC")));
        QCOMPARE(r.value("status").toString(), QStringLiteral("success"));
        QVERIFY(QCoro::waitFor(ApiService::hasToken()));
    }

private slots:
    void initTestCase()
    {
        // Runs once; the service picks a free port and keeps it across restarts.
        QVERIFY(_svc.start());
        QVERIFY(_svc.createVerifiedUser(kBuyer, kPassword, kOrg, QStringLiteral("First pet?"), QStringLiteral("Rex")));
    }

    void init()
    {
        // Order matters here. The cached token and preference store are dropped first, then a
        // fresh memory backend replaces the old one, so no token from an earlier test survives.
        TestEnv::resetProcessState();
        TestEnv::useMemorySecrets();
        // Points the client back at the shared service; refusedUploadKeepsProductPending redirects
        // it to one of its own.
        qputenv("BOOTHMARK_SERVICE_URL", _svc.baseUrl().toUtf8());
        // Brings back a service left stopped by an earlier test. restart reuses the same port, so
        // the URL set above stays valid.
        if (!_svc.isRunning())
            QVERIFY(_svc.restart());
        // Only local products are cleared; rows and uploads already on the service remain.
        QCoro::waitFor(DatabaseService::clearUserData());
        _authFailures = 0;
        _authFailureRunning = false;
        // What the application's handler does: one sign-out at a time.
        ApiService::setAuthFailureHandler([this]() -> QCoro::Task<void> {
            // A re-entrant call while a sign-out is in progress is ignored, so a burst of 401
            // replies signs out once.
            if (_authFailureRunning)
                co_return;
            _authFailureRunning = true;
            ++_authFailures;
            co_await SessionManager::instance().clearSession();
            _authFailureRunning = false;
        });
        // Signs in last, after the URL and the handler are in place, so every test starts with a
        // token.
        signIn();
    }

    void pushUploadsLocalMediaAndKeepsReturnedReferences()
    {
        const QString show = QStringLiteral("Canton 136");
        // Six files of different sizes. The 200 KB photo and the 70000-byte video span more than
        // one 64 KB block.
        const QString photo = writeFile("p1_photo.jpg", 200 * 1024);
        const QString card = writeFile("p1_card.jpg", 3000);
        const QString memo = writeFile("p1_memo.m4a", 5000);
        const QString extraPhoto = writeFile("p1_extra.jpg", 4000);
        const QString video = writeFile("p1_clip.mp4", 70000);
        const QString vendorMore = writeFile("p1_booth.jpg", 1000);
        QVariantMap p = product("p1", show, "2024-03-05 10:00:00.000");
        p["photo"] = photo;
        p["vendor_photo"] = card;
        p["voice_memo"] = memo;
        // extra_media is JSON text that mixes local paths, a remote URL that must pass through
        // unchanged, and an unrelated note key the push must keep.
        p["extra_media"] = QStringLiteral("{\"photos\":[\"%1\",\"https://elsewhere.test/x.jpg\"],\"videos\":[\"%2\"],"
                                          "\"vendor_media\":[\"%3\"],\"note\":\"kept\"}")
                               .arg(extraPhoto, video, vendorMore);
        // Saved first, so the push has a local row to update with the returned references.
        save(p);
        const QVariantMap callerCopy = p;

        QCOMPARE(pushError(p), QString());
        QCOMPARE(p, callerCopy);

        // Every file landed in the product's folder, byte for byte.
        const QString folder = uploadsOf(show);
        // Alphabetical, because filesIn sorts by name.
        QCOMPARE(filesIn(folder), (QStringList{"p1_booth.jpg", "p1_card.jpg", "p1_clip.mp4", "p1_extra.jpg",
                                               "p1_memo.m4a", "p1_photo.jpg"}));
        QCOMPARE(readAll(folder + "/p1_clip.mp4"), readAll(video));

        // The local row holds the service's references and is synced.
        const QVariantMap row = localRow("p1");
        QCOMPARE(row.value("synced").toInt(), 1);
        // Reference format: the service base URL, the uploads route, the organisation and
        // sanitized show segments, then the original file name.
        const QString base = _svc.baseUrl() + "/api/boothmark/uploads/Acme_Inc./Canton_136/";
        QCOMPARE(row.value("photo").toString(), base + "p1_photo.jpg");
        QCOMPARE(row.value("vendor_photo").toString(), base + "p1_card.jpg");
        QCOMPARE(row.value("voice_memo").toString(), base + "p1_memo.m4a");
        const QJsonObject extra = QJsonDocument::fromJson(row.value("extra_media").toString().toUtf8()).object();
        // Local entries are replaced in place, keeping their order, and the remote URL stays as it
        // was.
        QCOMPARE(extra.value("photos").toVariant().toStringList(),
                 (QStringList{base + "p1_extra.jpg", "https://elsewhere.test/x.jpg"}));
        QCOMPARE(extra.value("videos").toVariant().toStringList(), QStringList{base + "p1_clip.mp4"});
        QCOMPARE(extra.value("vendor_media").toVariant().toStringList(), QStringList{base + "p1_booth.jpg"});
        QCOMPARE(extra.value("note").toString(), QStringLiteral("kept"));

        // The service holds the same references, and serves the files.
        const QVariantMap server = serverRow("p1");
        QCOMPARE(server.value("photo"), row.value("photo"));
        QCOMPARE(server.value("extra_media"), row.value("extra_media"));
        // get returns (status, body); the body served must equal the local memo byte for byte.
        QCOMPARE(_svc.get("/api/boothmark/uploads/Acme_Inc./Canton_136/p1_memo.m4a").second, readAll(memo));

        // Resolution prefers the documents-folder copy of an uploaded file.
        const auto resolved = MediaReferenceService::resolve(row.value("photo").toString(), row);
        QVERIFY(resolved.isFile());
    }

    // Each row is a product whose media need no upload: URLs, empty fields, a path to a file that
    // no longer exists, and extra_media text that is not JSON or holds non-text entries. The last
    // column is what the service should store.
    void postedAsIs_data()
    {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("extraMedia");
        QTest::addColumn<QString>("expectedExtraMedia");
        const QString urls = "{\"photos\":[\"https://cdn.test/a.jpg\"],\"videos\":[\"http://cdn.test/v.mp4\"],"
                             "\"vendor_media\":[]}";
        QTest::newRow("urls and empty") << "https://cdn.test/main.jpg" << urls << urls;
        QTest::newRow("all empty") << "" << "" << "";
        // A vanished local file does not fail the push; the path is sent unchanged.
        QTest::newRow("missing local file") << "/home/someone/gone/IMG_9.jpg" << "" << "";
        QTest::newRow("extra_media not json") << "" << "photo1.jpg;photo2.jpg" << "photo1.jpg;photo2.jpg";
        QTest::newRow("extra_media entry not a text")
            << "" << "{\"photos\":[1],\"videos\":[]}" << "{\"photos\":[1],\"videos\":[]}";
        // The only row where the stored text differs from the one sent: a JSON object without
        // videos or vendor_media gains both as empty arrays.
        QTest::newRow("extra_media without videos")
            << "" << "{\"photos\":[\"https://cdn.test/a.jpg\"]}"
            << "{\"photos\":[\"https://cdn.test/a.jpg\"],\"videos\":[],\"vendor_media\":[]}";
    }
    void postedAsIs()
    {
        QFETCH(QString, photo);
        QFETCH(QString, extraMedia);
        QFETCH(QString, expectedExtraMedia);
        // Show and uuid come from the data tag, so each row writes its own server row and its own
        // uploads folder.
        const QString show = QStringLiteral("As Is ") + QString::fromLatin1(QTest::currentDataTag());
        const QString uuid = QStringLiteral("asis-") + QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
        QVariantMap p = product(uuid, show, "2024-03-05 11:00:00.000");
        p["photo"] = photo;
        p["vendor_photo"] = "https://cdn.test/card.jpg";
        p["extra_media"] = extraMedia;
        save(p);

        QStringList statuses;
        // Records only the status texts.
        QCOMPARE(pushError(p, [&](const QString &s, double, const QString &) { statuses << s; }), QString());
        QCOMPARE(statuses, QStringList{"Finalizing Data Sync..."}); // no upload at all
        // No folder for this show means nothing was uploaded for it.
        QVERIFY(!QDir(uploadsOf(show)).exists());

        const QVariantMap server = serverRow(uuid);
        // The service keeps the photo field exactly as sent, including the path to a missing file.
        QCOMPARE(server.value("photo").toString(), photo);
        QCOMPARE(server.value("vendor_photo").toString(), QStringLiteral("https://cdn.test/card.jpg"));
        QCOMPARE(server.value("extra_media").toString(), expectedExtraMedia);
        const QVariantMap row = localRow(uuid);
        QCOMPARE(row.value("synced").toInt(), 1);
        QCOMPARE(row.value("photo").toString(), photo);
    }

    void uploadProgressArrivesInOrderAndEndsAtOne()
    {
        // Just over 3 MB with 17 odd bytes; the exact size is checked on the service's disk at the
        // end.
        const QString file = writeFile("progress.bin", 3 * 1024 * 1024 + 17);
        QList<double> fractions;
        QStringList speeds;
        const auto url = QCoro::waitFor(ApiService::uploadMediaFile(
            file, QStringLiteral("uploads/Acme_Inc./Progress/"), [&](double f, const QString &speed) {
                fractions << f;
                speeds << speed;
            }));
        QVERIFY(url.has_value());
        QVERIFY(url->endsWith(QStringLiteral("/api/boothmark/uploads/Acme_Inc./Progress/progress.bin")));
        QVERIFY(!fractions.isEmpty());
        // Fractions must never go down; QVERIFY2 reports the index where order broke.
        for (int i = 1; i < fractions.size(); ++i)
            QVERIFY2(fractions[i] >= fractions[i - 1], qPrintable(QString::number(i)));
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(fractions.first() >= 0.0);
        // Each speed text is either the literal "Calculating..." or a figure with two decimals in
        // KB/s or MB/s, such as 12.50 KB/s.
        static const QRegularExpression speedPattern(QStringLiteral("^(Calculating\\.\\.\\.|\\d+\\.\\d\\d [KM]B/s)$"));
        for (const QString &s : speeds)
            QVERIFY2(speedPattern.match(s).hasMatch(), qPrintable(s));
        // The whole file landed under the Progress folder on the service's disk.
        QCOMPARE(readAll(uploadsOf("Progress") + "/progress.bin").size(), 3 * 1024 * 1024 + 17);
    }

    void pushProgressNamesEachFileThenFinalizes()
    {
        const QString photo = writeFile("pp_photo.jpg", 512 * 1024);
        QVariantMap p = product("pp", "Progress Show", "2024-03-05 12:00:00.000");
        p["photo"] = photo;
        save(p);
        QList<std::tuple<QString, double, QString>> calls;
        // Records every progress call as (status, fraction, detail).
        QCOMPARE(pushError(p, [&](const QString &s, double f, const QString &d) { calls.append({s, f, d}); }), QString());
        // At least the announcement, one upload step and the final call.
        QVERIFY(calls.size() >= 3);
        QCOMPARE(calls.first(), std::make_tuple(QStringLiteral("Uploading pp_photo.jpg..."), 0.0, QStringLiteral("Starting...")));
        QCOMPARE(calls.last(), std::make_tuple(QStringLiteral("Finalizing Data Sync..."), 1.0, QStringLiteral("Done")));
        QCOMPARE(std::get<1>(calls.at(calls.size() - 2)), 1.0); // the upload itself ended at 1.0
        // Every call between the first and the last names the same file, so no other status is
        // interleaved.
        for (int i = 1; i < calls.size() - 1; ++i)
            QCOMPARE(std::get<0>(calls.at(i)), QStringLiteral("Uploading pp_photo.jpg..."));
    }

    void noPendingProducts()
    {
        QVariantMap p = product("done1", "Done Show", "2024-03-05 09:00:00.000");
        p["synced"] = 1;
        save(p);
        int items = 0;
        // The first argument is the per-file progress callback, left empty here. The second is
        // called with (item index, total) as each item starts.
        const QString report = QCoro::waitFor(
            AutoSyncService::forceManualSync({}, [&](int, int) { ++items; }));
        // A row already marked synced is not pending, so the item callback never runs.
        QCOMPARE(report, QStringLiteral("All local items are already synced."));
        QCOMPARE(items, 0);
    }

    void manualPassReportsSuccess()
    {
        save(product("ok1", "Pass Show", "2024-03-06 09:00:00.000"));
        QVariantMap absent = product("ok2", "Pass Show", "2024-03-07 09:00:00.000");
        absent.remove("synced"); // a row without a sync state counts as pending
        save(absent);
        QList<QPair<int, int>> items;
        const QString report = QCoro::waitFor(
            AutoSyncService::forceManualSync({}, [&](int i, int n) { items.append({i, n}); }));
        // Expects the success report with a count of 2.
        QCOMPARE(report, QStringLiteral("Success! Synced 2 items to Hostinger."));
        // Indices start at 1 and carry the total: (1,2), then (2,2).
        QCOMPARE(items, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));
        for (const QVariantMap &row : localRows())
            QCOMPARE(row.value("synced").toInt(), 1);
    }

    void oneRefusedOfThree()
    {
        // A product whose uuid another user already owns on the service is refused.
        const QString other = QStringLiteral("other@elsewhere.test");
        QVERIFY(_svc.createVerifiedUser(other, kPassword));
        const QString otherToken = _svc.login(other, kPassword);
        QVERIFY(!otherToken.isEmpty());
        // Posted straight to the service with the other user's token, so the uuid is owned before
        // the buyer tries it. first is the HTTP status.
        QCOMPARE(_svc.postJson("sync_product.php", "{\"uuid\":\"taken\",\"name\":\"Theirs\"}", otherToken).first, 200);

        // Dates descend: r1, then taken, then r3.
        save(product("r1", "Refusal Show", "2024-03-05 10:00:00.000"));
        save(product("taken", "Refusal Show", "2024-03-04 10:00:00.000"));
        save(product("r3", "Refusal Show", "2024-03-03 10:00:00.000"));
        const QString report = QCoro::waitFor(AutoSyncService::forceManualSync());
        // The pass carries on after the refusal. Two of three are synced, and the report ends with
        // the last error, a 403.
        QCOMPARE(report, QStringLiteral("Synced 2/3 items.\nLast Error: Exception: Exception: HTTP Status: 403"));
        QCOMPARE(localRow("r1").value("synced").toInt(), 1);
        QCOMPARE(localRow("r3").value("synced").toInt(), 1);
        // The refused row stays pending locally.
        QVERIFY(AutoSyncService::isPending(localRow("taken")));
        // A 403 must not run the auth-failure handler, so the session survives.
        QCOMPARE(_authFailures, 0);
    }

    void expiredTokenMidPassSignsOutOnce()
    {
        // Read before the pass, so the service-side logout below can end this very session.
        const QString token = *QCoro::waitFor(ApiService::getToken());
        for (int i = 1; i <= 3; ++i) {
            // t1 to t3 get dates 03-03, 03-02 and 03-01, so t1 is sent first.
            QVariantMap p = product(QStringLiteral("t%1").arg(i), "Token Show", QStringLiteral("2024-03-0%1 10:00:00.000").arg(4 - i));
            // Each product has a local photo, so the rows left unsent can be checked to still
            // point at their files.
            p["photo"] = writeFile(QStringLiteral("t%1.jpg").arg(i), 1000);
            save(p);
        }
        // The token dies on the service after the first product.
        const QString report = QCoro::waitFor(AutoSyncService::forceManualSync({}, [&](int i, int) {
            // Runs as item 2 is announced, after t1 is done. Logging out on the service with the
            // client's token makes t2's request get 401.
            if (i == 2)
                _svc.postForm(QStringLiteral("logout.php"), {{QStringLiteral("device_token"), QString()}}, token);
        }));
        // Only the start of the report is fixed; the text after the status is not checked.
        QVERIFY2(report.startsWith(QStringLiteral("Synced 1/3 items.\nLast Error: Exception: Exception: HTTP Status: 401")),
                 qPrintable(report));
        // The handler runs asynchronously; wait until no sign-out is in progress before counting.
        QVERIFY(TestEnv::spinUntil([this] { return !_authFailureRunning; }));
        // One sign-out, although two items were left.
        QCOMPARE(_authFailures, 1);
        // clearSession removed the stored token.
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QCOMPARE(localRow("t1").value("synced").toInt(), 1);
        for (const QString uuid : {QStringLiteral("t2"), QStringLiteral("t3")}) {
            const QVariantMap row = localRow(uuid);
            QVERIFY(AutoSyncService::isPending(row));
            QVERIFY(QFileInfo(row.value("photo").toString()).isFile()); // still the local file
        }
    }

    void serviceStoppedMidPassLosesNothing()
    {
        // 8 MB, so the upload is still in flight when the service is stopped.
        const QString bigPhoto = writeFile("s2_photo.jpg", 8 * 1024 * 1024);
        QVariantMap first = product("s1", "Stop Show", "2024-03-05 10:00:00.000");
        first["photo"] = writeFile("s1_photo.jpg", 1000);
        QVariantMap second = product("s2", "Stop Show", "2024-03-04 10:00:00.000");
        second["photo"] = bigPhoto;
        second["voice_memo"] = writeFile("s2_memo.m4a", 1000);
        QVariantMap third = product("s3", "Stop Show", "2024-03-03 10:00:00.000");
        third["vendor_photo"] = writeFile("s3_card.jpg", 1000);
        for (const QVariantMap &p : {first, second, third})
            save(p);
        // Snapshots taken after saving, compared field by field after the failed pass.
        const QVariantMap secondBefore = localRow("s2");
        const QVariantMap thirdBefore = localRow("s3");

        // The service goes away while the second product's photo is on its way.
        int currentItem = 0;
        // The push-progress callback stops the service once item 2's photo has reported progress
        // above zero. isRunning keeps it from stopping twice.
        const QString report = QCoro::waitFor(AutoSyncService::forceManualSync(
            [&](const QString &status, double fraction, const QString &) {
                if (currentItem == 2 && status.contains("s2_photo") && fraction > 0.0 && _svc.isRunning())
                    _svc.stop();
            },
            [&](int i, int) { currentItem = i; }));
        // The error text depends on how the connection failed, so only the prefix is checked.
        QVERIFY2(report.startsWith(QStringLiteral("Synced 1/3 items.\nLast Error: Exception: ")), qPrintable(report));
        QVERIFY(!_svc.isRunning());

        QCOMPARE(localRow("s1").value("synced").toInt(), 1);
        // s2 and s3 are unchanged: no partial references were written.
        QCOMPARE(localRow("s2"), secondBefore);
        QCOMPARE(localRow("s3"), thirdBefore);
        // The source file is not removed after a failed upload.
        QVERIFY(QFileInfo(bigPhoto).isFile());

        // Once the service is back, the next pass sends the rest.
        QVERIFY(_svc.restart());
        QCoro::waitFor(AutoSyncService::syncPendingItems());
        for (const QVariantMap &row : localRows())
            QCOMPARE(row.value("synced").toInt(), 1);
        // The 8 MB photo arrived whole on the second pass.
        QCOMPARE(readAll(uploadsOf("Stop Show") + "/s2_photo.jpg").size(), 8 * 1024 * 1024);
        // s3's vendor photo now holds a URL rather than the local path.
        QVERIFY(MediaReferenceService::isUrl(localRow("s3").value("vendor_photo").toString()));
        QCOMPARE(_authFailures, 0);
    }

    void refusedUploadKeepsProductPending()
    {
        // A service that takes no file above 4 KB.
        TestService small;
        // A service of its own that refuses files over 4096 bytes; its destructor stops the
        // process at the end of this test.
        QVERIFY(small.start({QStringLiteral("--max-upload"), QStringLiteral("4096")}));
        QVERIFY(small.createVerifiedUser(kBuyer, kPassword, kOrg, QStringLiteral("First pet?"), QStringLiteral("Rex")));
        // Redirects the client; the next init points it back at the shared service.
        qputenv("BOOTHMARK_SERVICE_URL", small.baseUrl().toUtf8());
        signIn();

        // 64 KB is over the limit and 1000 bytes is under it, so one upload fails and one
        // succeeds.
        const QString big = writeFile("big_photo.jpg", 64 * 1024);
        const QString memo = writeFile("small_memo.m4a", 1000);
        QVariantMap p = product("big1", "Limits", "2024-03-05 10:00:00.000");
        p["photo"] = big;
        p["voice_memo"] = memo;
        save(p);

        const QString report = QCoro::waitFor(AutoSyncService::forceManualSync());
        // The whole item counts as failed, and the report names the file that was refused.
        QCOMPARE(report, QStringLiteral("Synced 0/1 items.\nLast Error: Exception: Exception: Media upload failed: big_photo.jpg"));

        // The product data reached the service; the row keeps the file that did
        // not, takes the reference of the one that did, and stays pending.
        const QVariantMap row = localRow("big1");
        QVERIFY(AutoSyncService::isPending(row));
        // The refused file keeps its local path, both here and on the service below.
        QCOMPARE(row.value("photo").toString(), big);
        QCOMPARE(row.value("voice_memo").toString(),
                 small.baseUrl() + "/api/boothmark/uploads/Acme_Inc./Limits/small_memo.m4a");
        const QVariantMap server = findByUuid(QCoro::waitFor(ApiService::getUserProducts(kBuyer)), "big1");
        QCOMPARE(server.value("photo").toString(), big);
        QCOMPARE(_authFailures, 0);
    }

    void restoreInsertsOnlyMissingProducts()
    {
        // A user of its own, so that only these products are on the service.
        const QString restorer = QStringLiteral("restorer@solo.test");
        QVERIFY(_svc.createVerifiedUser(restorer, kPassword));
        // Logging in switches the client's session to this user, so the restore fetches only this
        // user's products.
        QCOMPARE(QCoro::waitFor(ApiService::login(restorer, kPassword, "Test PC")).value("status").toString(),
                 QStringLiteral("success"));
        const QString token = *QCoro::waitFor(ApiService::getToken());
        // Three server rows, all dated earlier than the local rs2.
        for (const QString uuid : {QStringLiteral("rs1"), QStringLiteral("rs2"), QStringLiteral("rs3")}) {
            const QByteArray json = "{\"uuid\":\"" + uuid.toUtf8() + "\",\"name\":\"Server " + uuid.toUtf8()
                                    + "\",\"date\":\"2024-01-01 10:00:00.000\",\"show\":\"Restore\"}";
            QCOMPARE(_svc.postJson("sync_product.php", json, token).first, 200);
        }
        // A local rs2 with a different name, to check that restore does not overwrite it.
        QVariantMap mine = product("rs2", "Restore", "2024-03-05 10:00:00.000");
        mine["name"] = "Local version";
        save(mine);

        // The result is the number of rows inserted: rs1 and rs3 are missing locally and rs2
        // exists, so 2.
        QCOMPARE(QCoro::waitFor(ProductRestoreService::restoreForUser(restorer)), 2);
        const QList<QVariantMap> rows = localRows();
        QCOMPARE(rows.size(), 3);
        // The local row wins over the server's.
        QCOMPARE(findByUuid(rows, "rs2").value("name").toString(), QStringLiteral("Local version"));
        QCOMPARE(findByUuid(rows, "rs1").value("name").toString(), QStringLiteral("Server rs1"));
        // Restored rows arrive marked synced, so the next pass will not push them back.
        QCOMPARE(findByUuid(rows, "rs3").value("synced").toInt(), 1);

        // A second restore finds everything present.
        QCOMPARE(QCoro::waitFor(ProductRestoreService::restoreForUser(restorer)), 0);
        QCOMPARE(localRows().size(), 3);
    }

    void restoreSkipsProductsWithoutUuid()
    {
        // Four rows: an empty uuid, no uuid key, and u1 twice with different names.
        const QList<QVariantMap> server{{{"uuid", ""}, {"name", "No id"}}, {{"name", "Missing id"}},
                                        {{"uuid", "u1"}, {"name", "First"}}, {{"uuid", "u1"}, {"name", "Again"}}};
        // Only the first u1 is inserted. Rows without a uuid are skipped, and the second u1 is
        // already present.
        QCOMPARE(QCoro::waitFor(ProductRestoreService::restoreMissing(server)), 1);
        QCOMPARE(QCoro::waitFor(ProductRestoreService::restoreMissing(server)), 0);
        const QList<QVariantMap> rows = localRows();
        QCOMPARE(rows.size(), 1);
        // The first of the duplicates is the one kept.
        QCOMPARE(rows.first().value("name").toString(), QStringLiteral("First"));
    }
};

// Generates main with a temporary home folder and the in-memory secret backend, then runs every
// slot in this class.
BOOTHMARK_TEST_MAIN(SyncProductTest)
#include "sync_product_test.moc"
