// Files on the reference service: where uploads land, escapes that are
// refused, the size limit, serving, fonts and exchange rates.

#include "support/test_env.h"
#include "support/test_service.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpSocket>

using namespace ServiceReplies;

namespace {

// Every file below `root`, relative to it.
QSet<QString> filesBelow(const QString &root)
{
    // The Hidden and System flags make sure dotfiles and special entries are counted too. Paths
    // are stored relative to root, so two snapshots of the same folder compare name for name.
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// A raw GET, so that the target is sent exactly as written (no client normalising it).
int rawGetStatus(int port, const QByteArray &target, QByteArray *body = nullptr)
{
    // Returns -1 if the connection is not made within 5 seconds, or if no status code can be found
    // in the reply.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return -1;
    // Connection: close makes the server end the connection after the response, so the read loop
    // below stops once the socket closes or five seconds pass with no data.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    // Picks up any bytes that were still buffered when the final wait returned false.
    reply += socket.readAll();
    if (body)
        *body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
    // A status line such as "HTTP/1.1 404 Not Found" splits on spaces into HTTP/1.1, 404, Not,
    // Found, so element 1 is the status code. A non-numeric field converts to 0.
    const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
    return statusLine.size() > 1 ? statusLine.at(1).toInt() : -1;
}

} // namespace

// All slots share one service and the two accounts made in initTestCase. Files uploaded by earlier
// slots, such as those under uploads/names, stay on disk for the slots that follow.
class ServiceUploadsTest : public QObject
{
    Q_OBJECT

private:
    TestService service;
    QString token, otherToken;
    const QString pw = QStringLiteral("pw");

    // An empty withToken falls back to token, so this helper cannot send an anonymous upload;
    // uploadNeedsAToken therefore calls postMultipart directly.
    QPair<int, QByteArray> upload(const QString &path, const QString &fileName, const QByteArray &content,
                                  const QString &withToken = {})
    {
        return service.postMultipart(QStringLiteral("upload_media.php"), {{QStringLiteral("path"), path}},
                                     QStringLiteral("file"), fileName, content, withToken.isEmpty() ? token : withToken);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(service.start());
        QVERIFY(service.createVerifiedUser(QStringLiteral("up@acme.test"), pw, QStringLiteral("Acme Inc."), QStringLiteral("Q?"), QStringLiteral("A")));
        token = service.login(QStringLiteral("up@acme.test"), pw);
        QVERIFY(service.createVerifiedUser(QStringLiteral("other@acme.test"), pw));
        otherToken = service.login(QStringLiteral("other@acme.test"), pw);
        QVERIFY(!token.isEmpty() && !otherToken.isEmpty());
    }

    void uploadLandsInItsFolder()
    {
        const QByteArray content("\x89PNG fake picture");
        // The client's folder part of the file name is dropped and only e1_p1.png is kept. The
        // target folder is used exactly as given, including the dot in Acme_Inc.
        const auto reply = upload(QStringLiteral("uploads/Acme_Inc./Canton_136/"), QStringLiteral("/home/me/Documents/e1_p1.png"), content);
        QCOMPARE(reply.first, 200);
        const QString url = obj(reply.second).value(QStringLiteral("url")).toString();
        // The returned url is the base URL followed by /api/boothmark/, the upload path and the
        // bare file name.
        QCOMPARE(url, service.baseUrl() + QStringLiteral("/api/boothmark/uploads/Acme_Inc./Canton_136/e1_p1.png"));
        QFile stored(service.dataDir() + QStringLiteral("/uploads/Acme_Inc./Canton_136/e1_p1.png"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);

        const auto served = service.get(QStringLiteral("/api/boothmark/uploads/Acme_Inc./Canton_136/e1_p1.png"));
        QCOMPARE(served.first, 200);
        QCOMPARE(served.second, content);
        // A file that was never uploaded returns 404.
        QCOMPARE(service.get(QStringLiteral("/api/boothmark/uploads/Acme_Inc./Canton_136/missing.png")).first, 404);
    }

    void emptyFolderLevelIsKeptReadable()
    {
        // A product without organisation sends "uploads//Show/"; readers ask for the same address.
        const auto reply = upload(QStringLiteral("uploads//Show/"), QStringLiteral("memo.m4a"), "audio");
        QCOMPARE(reply.first, 200);
        // A raw GET is used because a URL-building client could collapse the double slash before
        // sending it.
        QCOMPARE(rawGetStatus(service.port(), "/api/boothmark/uploads//Show/memo.m4a"), 200);
    }

    // Each row is a path that upload_media must reject with 400. The rows cover parent and
    // current-folder steps, absolute paths, backslashes, percent-encoding, lookalike prefixes, a
    // blank, an empty path and an embedded NUL.
    void pathEscapesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("uploads/../x");
        QTest::newRow("deep parent") << QStringLiteral("uploads/a/../../x");
        QTest::newRow("trailing parent") << QStringLiteral("uploads/a/..");
        QTest::newRow("current folder") << QStringLiteral("uploads/./a");
        QTest::newRow("outside uploads") << QStringLiteral("../uploads/a");
        QTest::newRow("absolute") << QStringLiteral("/uploads/a");
        QTest::newRow("absolute elsewhere") << QStringLiteral("/tmp");
        QTest::newRow("backslashes") << QStringLiteral("uploads\\..\\x");
        QTest::newRow("backslash level") << QStringLiteral("uploads/..\\..\\x");
        QTest::newRow("encoded dots") << QStringLiteral("uploads/%2e%2e/x");
        QTest::newRow("encoded slash") << QStringLiteral("uploads/a%2F..%2F..");
        QTest::newRow("other prefix") << QStringLiteral("uploadsX/a");
        QTest::newRow("blank") << QStringLiteral("uploads/a b");
        QTest::newRow("empty") << QString();
        QTest::newRow("NUL") << (QStringLiteral("uploads/a") + QChar(0) + QStringLiteral("b"));
    }

    void pathEscapesAreRefused()
    {
        QFETCH(QString, path);
        // The whole data folder is snapshotted before and after the upload, so a write anywhere
        // under it is caught, not only under uploads.
        const QSet<QString> before = filesBelow(service.dataDir());
        const auto reply = upload(path, QStringLiteral("escape.txt"), "owned");
        QCOMPARE(reply.first, 400);
        QCOMPARE(obj(reply.second).value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QSet<QString> after = filesBelow(service.dataDir());
        // Only the database's own files may change.
        for (const QString &f : after)
            QVERIFY2(before.contains(f) || f.startsWith(QStringLiteral("service.db")), qPrintable(f));
        // Also checks that nothing named escape.txt appeared in the system temporary folder, which
        // the absolute rows point toward.
        QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/escape.txt")));
    }

    // An empty stored value means the upload must be refused. Otherwise, the name is cut to its
    // last component, splitting on both / and \.
    void fileNamesAreReducedOrRefused_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("stored"); // empty: refused
        // For example, C:\Users\me\..\..\evil1.txt has evil1.txt after its last backslash, so it
        // is stored as evil1.txt in the target folder.
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\me\\..\\..\\evil1.txt") << QStringLiteral("evil1.txt");
        QTest::newRow("unix path") << QStringLiteral("../../evil2.txt") << QStringLiteral("evil2.txt");
        QTest::newRow("mixed") << QStringLiteral("..\\../evil3.txt") << QStringLiteral("evil3.txt");
        // Names whose last component is .., ., or empty are refused with 400 instead of being
        // stored.
        QTest::newRow("dot dot") << QStringLiteral("..") << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("folder only") << QStringLiteral("some/folder/") << QString();
        QTest::newRow("trailing parent") << QStringLiteral("a\\..") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void fileNamesAreReducedOrRefused()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, stored);
        // The path has no trailing slash, yet files still land in uploads/names/, as the checks
        // below expect.
        const auto reply = upload(QStringLiteral("uploads/names"), fileName, "data");
        if (stored.isEmpty()) {
            QCOMPARE(reply.first, 400);
            return;
        }
        QCOMPARE(reply.first, 200);
        QVERIFY(QFile::exists(service.dataDir() + QStringLiteral("/uploads/names/") + stored));
        QVERIFY(obj(reply.second).value(QStringLiteral("url")).toString().endsWith(QStringLiteral("/uploads/names/") + stored));
    }

    // Each GET target tries to reach outside the uploads folder, or names a folder instead of a
    // file. Either 404 or 400 is accepted.
    void servingRefusesEscapes_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("parent") << QByteArray("/api/boothmark/uploads/../secret.key");
        QTest::newRow("encoded parent") << QByteArray("/api/boothmark/uploads/%2e%2e/secret.key");
        QTest::newRow("encoded slash") << QByteArray("/api/boothmark/uploads/..%2fsecret.key");
        QTest::newRow("encoded backslash") << QByteArray("/api/boothmark/uploads/names/..%5c..%5csecret.key");
        QTest::newRow("backslash") << QByteArray("/api/boothmark/uploads/names\\..\\..\\secret.key");
        QTest::newRow("database") << QByteArray("/api/boothmark/uploads/%2E%2E/service.db");
        QTest::newRow("folder") << QByteArray("/api/boothmark/uploads/names");
    }

    void servingRefusesEscapes()
    {
        QFETCH(QByteArray, target);
        QByteArray body;
        const int status = rawGetStatus(service.port(), target, &body);
        QVERIFY2(status == 404 || status == 400, qPrintable(QString::number(status)));
        // secret.key must exist in the data folder, because the open is required to succeed. Its
        // trimmed contents must not appear anywhere in the response body.
        QFile key(service.dataDir() + QStringLiteral("/secret.key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QVERIFY(!body.contains(key.readAll().trimmed()));
    }

    void anothersFileIsNotReplaced()
    {
        QCOMPARE(upload(QStringLiteral("uploads/shared"), QStringLiteral("card.jpg"), "mine").first, 200);
        // The other account's attempt to overwrite the file gets 403, and the served content stays
        // "mine".
        QCOMPARE(upload(QStringLiteral("uploads/shared"), QStringLiteral("card.jpg"), "theirs", otherToken).first, 403);
        QCOMPARE(service.get(QStringLiteral("/api/boothmark/uploads/shared/card.jpg")).second, QByteArray("mine"));
        // The owner may replace their own file.
        QCOMPARE(upload(QStringLiteral("uploads/shared"), QStringLiteral("card.jpg"), "mine, newer").first, 200);
        QCOMPARE(service.get(QStringLiteral("/api/boothmark/uploads/shared/card.jpg")).second, QByteArray("mine, newer"));
    }

    void uploadNeedsAToken()
    {
        // An empty token is sent, giving 401, and no file may be created.
        const auto reply = service.postMultipart(QStringLiteral("upload_media.php"), {{QStringLiteral("path"), QStringLiteral("uploads/x")}},
                                                 QStringLiteral("file"), QStringLiteral("anon.txt"), "anonymous", QString());
        QCOMPARE(reply.first, 401);
        QVERIFY(!QFile::exists(service.dataDir() + QStringLiteral("/uploads/x/anon.txt")));
    }

    void oversizedUploadIsRefused()
    {
        TestService small;
        // A separate service is started with --max-upload 1024, so the limit is tested without
        // touching the shared instance.
        QVERIFY(small.start({QStringLiteral("--max-upload"), QStringLiteral("1024")}));
        QVERIFY(small.createVerifiedUser(QStringLiteral("big@acme.test"), pw));
        const QString t = small.login(QStringLiteral("big@acme.test"), pw);
        const auto send = [&](int size) {
            return small.postMultipart(QStringLiteral("upload_media.php"), {{QStringLiteral("path"), QStringLiteral("uploads/big")}},
                                       QStringLiteral("file"), QStringLiteral("f%1.bin").arg(size), QByteArray(size, 'x'), t);
        };
        // Exactly 1024 bytes is accepted and 1025 gets 413, so the limit is inclusive.
        QCOMPARE(send(1024).first, 200);
        auto reply = send(1025);
        QCOMPARE(reply.first, 413);
        QCOMPARE(obj(reply.second).value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(!QFile::exists(small.dataDir() + QStringLiteral("/uploads/big/f1025.bin")));
        // Far beyond the limit (refused from the announced length).
        reply = send(3 * 1024 * 1024);
        QCOMPARE(reply.first, 413);
        QVERIFY(QDir(small.dataDir() + QStringLiteral("/tmp")).isEmpty());
        QVERIFY(small.isRunning());
    }

    void profilePhoto()
    {
        // The email field matches the token's own account, so the upload is allowed.
        auto reply = service.postMultipart(QStringLiteral("upload_profile_photo.php"), {{QStringLiteral("email"), QStringLiteral("up@acme.test")}},
                                           QStringLiteral("photo"), QStringLiteral("me.jpg"), "face", token);
        QCOMPARE(reply.first, 200);
        const QString url = obj(reply.second).value(QStringLiteral("url")).toString();
        QVERIFY(url.startsWith(service.baseUrl() + QStringLiteral("/api/boothmark/uploads/")));
        // Stripping the base URL leaves the path that get expects, and fetching it returns the
        // uploaded bytes.
        QCOMPARE(service.get(url.mid(service.baseUrl().size())).second, QByteArray("face"));
        const auto profile = service.postForm(QStringLiteral("get_profile.php"), {}, token);
        QCOMPARE(obj(profile.second).value(QStringLiteral("profile_photo")).toString(), url);
        // Someone else's address in the form is refused.
        reply = service.postMultipart(QStringLiteral("upload_profile_photo.php"), {{QStringLiteral("email"), QStringLiteral("up@acme.test")}},
                                      QStringLiteral("photo"), QStringLiteral("fake.jpg"), "fake", otherToken);
        QCOMPARE(reply.first, 400);
    }

    void fonts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // Five script-specific Noto fonts are expected to be served with 200. A font outside that
        // set, and an encoded-slash escape, both expect 404.
        for (const char *font : {"NotoSansArabic-Regular.ttf", "NotoSansHebrew-Regular.ttf", "NotoSansDevanagari-Regular.ttf",
                                 "NotoSansBengali-Regular.ttf", "NotoSansEthiopic-Regular.ttf"})
            QTest::newRow(font) << QStringLiteral("/fonts/%1").arg(QLatin1String(font)) << 200;
        QTest::newRow("other font") << QStringLiteral("/fonts/NotoSans-Regular.ttf") << 404;
        QTest::newRow("escape") << QStringLiteral("/fonts/..%2f..%2fetc%2fpasswd") << 404;
    }

    void fonts()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        // mid(6) removes "/fonts" but keeps the following slash, so /fonts/X.ttf is checked at
        // /usr/share/fonts/truetype/noto/X.ttf. The row is skipped when that font is not installed
        // locally.
        if (status == 200 && !QFile::exists(QStringLiteral("/usr/share/fonts/truetype/noto") + path.mid(6)))
            QSKIP("fonts-noto-core is not installed");
        QByteArray body;
        QCOMPARE(rawGetStatus(service.port(), path.toUtf8(), &body), status);
        if (status == 200)
            QVERIFY(body.size() > 10000);
    }

    void exchangeRates()
    {
        auto reply = service.get(QStringLiteral("/v4/latest/USD"));
        QCOMPARE(reply.first, 200);
        QJsonObject rates = obj(reply.second).value(QStringLiteral("rates")).toObject();
        QCOMPARE(obj(reply.second).value(QStringLiteral("base")).toString(), QStringLiteral("USD"));
        // With no rates.json present, the built-in rates apply: CNY 7.25, and USD 1.0 for the base
        // currency itself.
        QCOMPARE(rates.value(QStringLiteral("CNY")).toDouble(), 7.25);
        QCOMPARE(rates.value(QStringLiteral("USD")).toDouble(), 1.0);

        QFile file(service.dataDir() + QStringLiteral("/rates.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Positive numbers override the defaults. EUR -1 and MXN "x" are ignored, so their
        // defaults of 0.92 and 17.1 remain, as checked below.
        file.write(R"({"rates": {"CNY": 7.1, "EUR": -1, "JPY": 150.5, "MXN": "x"}})");
        file.close();
        // The new file takes effect without a restart, so it is read on each request.
        rates = obj(service.get(QStringLiteral("/v4/latest/USD")).second).value(QStringLiteral("rates")).toObject();
        QCOMPARE(rates.value(QStringLiteral("CNY")).toDouble(), 7.1);
        QCOMPARE(rates.value(QStringLiteral("JPY")).toDouble(), 150.5);
        QCOMPARE(rates.value(QStringLiteral("EUR")).toDouble(), 0.92);
        QCOMPARE(rates.value(QStringLiteral("MXN")).toDouble(), 17.1);

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With unparseable content, every rate falls back to the defaults, so CNY returns to 7.25.
        file.write("not json");
        file.close();
        rates = obj(service.get(QStringLiteral("/v4/latest/USD")).second).value(QStringLiteral("rates")).toObject();
        QCOMPARE(rates.value(QStringLiteral("CNY")).toDouble(), 7.25);
    }
};

BOOTHMARK_TEST_MAIN(ServiceUploadsTest)
#include "service_uploads_test.moc"
