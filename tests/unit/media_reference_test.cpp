/*
 * Tests the static helpers of MediaReferenceService: they classify references as URL or video,
 * build sanitised upload folders and URLs, resolve a reference to a local copy or a remote URL,
 * rewrite the legacy host, and parse and re-serialise the extra-media JSON. initTestCase sets the
 * service and legacy hosts through environment variables before any helper runs, and fills a
 * temporary documents folder with two files and a subfolder. Rows for resolve name that folder
 * with the $DOCS marker, which resolve replaces before it calls resolveIn with the folder passed
 * explicitly. Only resolveUsesDocumentsFolder goes through the real documents folder.
 */
#include "support/test_env.h"

#include "platform/app_paths.h"
#include "services/media_reference_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using MRS = MediaReferenceService;

class MediaReferenceTest : public QObject
{
    Q_OBJECT

private:
    // Temporary folder acting as the documents folder for resolveIn; it is removed when the test
    // object is destroyed.
    QTemporaryDir _docs;

    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    static QVariantMap acme()
    {
        return {{QStringLiteral("org_name"), QStringLiteral("Acme Inc.")},
                {QStringLiteral("show"), QStringLiteral("Canton 136")}};
    }

private slots:
    void initTestCase()
    {
        // The expected URLs below are built from this service host, and its trailing slash must
        // not produce a double slash.
        qputenv("BOOTHMARK_SERVICE_URL", "https://svc.example.com/");
        qputenv("BOOTHMARK_LEGACY_HOST", "https://old.example.com");
        QVERIFY(_docs.isValid());
        // e1_copy.jpg matches the file name in a URL row, so that row counts as having a local
        // copy; local.m4a serves the existing-file row; sub is a folder that must never count as a
        // file.
        touch(_docs.filePath(QStringLiteral("e1_copy.jpg")));
        touch(_docs.filePath(QStringLiteral("local.m4a")));
        QDir(_docs.path()).mkdir(QStringLiteral("sub"));
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("url");
        QTest::addColumn<bool>("video");
        QTest::newRow("https") << "https://h/a.jpg" << true << false;
        QTest::newRow("http video") << "http://h/v.mp4" << true << true;
        QTest::newRow("local video") << "/docs/a_b.mp4" << false << true;
        // The video check is case-sensitive: only a lower-case .mp4 ending counts.
        QTest::newRow("upper-case MP4 is no video") << "/docs/a.MP4" << false << false;
        // Without a scheme a reference is not a URL, and an empty reference is neither URL nor
        // video.
        QTest::newRow("bare name") << "photo.jpg" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void kinds()
    {
        QFETCH(QString, reference);
        QFETCH(bool, url);
        QFETCH(bool, video);
        QCOMPARE(MRS::isUrl(reference), url);
        QCOMPARE(MRS::isVideo(reference), video);
    }

    void serverFolder_data()
    {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("folder");
        // Characters other than letters, digits, dot, dash and underscore become underscores: the
        // space in the organisation name does, while its dot stays.
        QTest::newRow("sanitised") << acme() << "uploads/Acme_Inc./Canton_136/";
        QTest::newRow("defaults") << QVariantMap() << "uploads/Independent/General/";
        // Missing and null values both fall back to Independent and General.
        QTest::newRow("null values use defaults")
            << QVariantMap{{"org_name", QVariant()}, {"show", QVariant()}} << "uploads/Independent/General/";
        // Empty strings are not replaced by defaults, so they leave empty segments between the
        // slashes.
        QTest::newRow("empty stays empty") << QVariantMap{{"org_name", ""}, {"show", ""}} << "uploads///";
        // ë and both slashes each become one underscore and the dots stay, so Zoë/../x turns into
        // Zo__.._x.
        QTest::newRow("non-ascii and slashes")
            << QVariantMap{{"org_name", QStringLiteral("Zoë/../x")}, {"show", QStringLiteral("a b-c_d")}}
            << "uploads/Zo__.._x/a_b-c_d/";
        // A segment made only of dots becomes underscores of the same length, so it can never name
        // a parent or current folder.
        QTest::newRow("dot segments never climb")
            << QVariantMap{{"org_name", ".."}, {"show", "."}} << "uploads/__/_/";
        // A non-text value is converted to text before sanitising.
        QTest::newRow("number as text") << QVariantMap{{"org_name", 42}, {"show", "S"}} << "uploads/42/S/";
    }
    void serverFolder()
    {
        QFETCH(QVariantMap, product);
        QFETCH(QString, folder);
        QCOMPARE(MRS::serverFolder(product), folder);
    }

    void chatFolder()
    {
        // The + and @ become underscores and the dots stay.
        QCOMPARE(MRS::chatFolder(QStringLiteral("Ann.Lee+x@mail.com")), QStringLiteral("uploads/chat_media/Ann.Lee_x_mail.com/"));
    }

    void uploadFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("unix") << "/home/u/docs/a_b.jpg" << "a_b.jpg";
        QTest::newRow("windows") << "C:\\Users\\u\\a.jpg" << "a.jpg";
        // Both kinds of separator split the path, and the last segment is the name.
        QTest::newRow("mixed") << "C:\\x/y\\z/q.png" << "q.png";
        QTest::newRow("bare") << "memo.m4a" << "memo.m4a";
    }
    void uploadFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(MRS::uploadFileName(path), name);
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value"); // "$DOCS/" stands for the documents folder
        // The enum values are stored as ints to fit the int column, and resolve compares them as
        // ints.
        const int none = MRS::Resolved::Nothing, file = MRS::Resolved::LocalFile, url = MRS::Resolved::Url;
        QTest::newRow("empty") << "" << acme() << none << "";
        // The URL's file name exists in the documents folder, so the local copy wins over the URL.
        QTest::newRow("url with local copy") << "https://svc.example.com/api/boothmark/uploads/A/B/e1_copy.jpg"
                                             << acme() << file << "$DOCS/e1_copy.jpg";
        QTest::newRow("url without copy") << "https://svc.example.com/api/boothmark/uploads/A/B/other.jpg" << acme()
                                          << url << "https://svc.example.com/api/boothmark/uploads/A/B/other.jpg";
        // A last segment naming a folder, .. or its encoded form is never looked up locally, and
        // the URL is returned unchanged.
        QTest::newRow("url naming a folder") << "https://h/x/sub" << acme() << url << "https://h/x/sub";
        QTest::newRow("url ending in dot-dot") << "https://h/x/.." << acme() << url << "https://h/x/..";
        QTest::newRow("url ending in encoded dot-dot")
            << "https://h/x/%2e%2e" << acme() << url << "https://h/x/%2e%2e";
        QTest::newRow("existing local file") << "$DOCS/local.m4a" << acme() << file << "$DOCS/local.m4a";
        // A local path that does not exist is rebuilt as an upload URL: service host, then the
        // product's sanitised folder, then the file name.
        QTest::newRow("phone path") << "/storage/emulated/0/DCIM/IMG_1.jpg" << acme() << url
                                    << "https://svc.example.com/api/boothmark/uploads/Acme_Inc./Canton_136/IMG_1.jpg";
        QTest::newRow("bare name, no org or show")
            << "IMG_2.jpg" << QVariantMap() << url
            << "https://svc.example.com/api/boothmark/uploads/Independent/General/IMG_2.jpg";
        // Missing paths whose last segment is not a plain file name (dot-dot, trailing slash,
        // encoded slash) resolve to Nothing with an empty value.
        QTest::newRow("missing path ending in dot-dot") << "/nowhere/.." << acme() << none << "";
        QTest::newRow("missing path ending in slash") << "/nowhere/dir/" << acme() << none << "";
        QTest::newRow("missing path with encoded slash") << "/nowhere/a%2fb" << acme() << none << "";
    }
    void resolve()
    {
        QFETCH(QString, reference);
        QFETCH(QVariantMap, product);
        QFETCH(int, kind);
        QFETCH(QString, value);
        // The marker is replaced on both sides, and cleanPath in the comparison evens out
        // separators and doubled slashes.
        reference.replace(QStringLiteral("$DOCS"), _docs.path());
        value.replace(QStringLiteral("$DOCS"), _docs.path());
        const MRS::Resolved r = MRS::resolveIn(reference, product, _docs.path());
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(QDir::cleanPath(r.value), QDir::cleanPath(value));
    }

    void resolveUsesDocumentsFolder()
    {
        // This test writes into the real documents folder, and resolve without a folder argument
        // must look there.
        const QString copy = AppPaths::documentsDir() + QStringLiteral("/abc_def.jpg");
        touch(copy);
        const MRS::Resolved r = MRS::resolve(QStringLiteral("https://h/u/abc_def.jpg"), acme());
        QVERIFY(r.isFile());
        // canonicalFilePath compares the two paths even when one goes through a symlink.
        QCOMPARE(QFileInfo(r.value).canonicalFilePath(), QFileInfo(copy).canonicalFilePath());
    }

    void uploadLocationRefusesUnsafeNames()
    {
        // A name ending in .. is refused with an empty string instead of a URL.
        QCOMPARE(MRS::uploadLocation(QStringLiteral("x/.."), acme()), QString());
        QCOMPARE(MRS::uploadLocation(QStringLiteral("x/a.jpg"), acme()),
                 QStringLiteral("https://svc.example.com/api/boothmark/uploads/Acme_Inc./Canton_136/a.jpg"));
    }

    void legacyRewrite_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("rewritten");
        // Only paths starting with /api/boothmark/uploads or /uploads on the legacy host are moved
        // to the service host, keeping the rest of the path.
        QTest::newRow("api prefix") << "https://old.example.com/api/boothmark/uploads/A/B/p.jpg"
                                    << "https://svc.example.com/api/boothmark/uploads/A/B/p.jpg";
        QTest::newRow("uploads prefix") << "https://old.example.com/uploads/A/B/p.jpg"
                                        << "https://svc.example.com/uploads/A/B/p.jpg";
        QTest::newRow("service host unchanged") << "https://svc.example.com/api/boothmark/uploads/p.jpg"
                                                << "https://svc.example.com/api/boothmark/uploads/p.jpg";
        // Other paths on the legacy host, local paths and empty text are returned unchanged.
        QTest::newRow("other path on legacy host") << "https://old.example.com/other/p.jpg"
                                                   << "https://old.example.com/other/p.jpg";
        QTest::newRow("local path") << "/docs/p.jpg" << "/docs/p.jpg";
        QTest::newRow("empty") << "" << "";
    }
    void legacyRewrite()
    {
        QFETCH(QString, reference);
        QFETCH(QString, rewritten);
        QCOMPARE(MRS::rewriteLegacyHost(reference), rewritten);
    }

    void extraMedia_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<QStringList>("videos");
        QTest::addColumn<QStringList>("vendor");
        QTest::newRow("full") << "{\"photos\":[\"a\",\"b\"],\"videos\":[\"v.mp4\"],\"vendor_media\":[\"c\"]}"
                              << QStringList{"a", "b"} << QStringList{"v.mp4"} << QStringList{"c"};
        QTest::newRow("missing lists") << "{\"photos\":[\"a\"]}" << QStringList{"a"} << QStringList() << QStringList();
        // Text that is not a JSON object, including an array or empty text, gives three empty
        // lists rather than an error.
        QTest::newRow("not json") << "photo1.jpg,photo2.jpg" << QStringList() << QStringList() << QStringList();
        QTest::newRow("array") << "[\"a\"]" << QStringList() << QStringList() << QStringList();
        QTest::newRow("empty") << "" << QStringList() << QStringList() << QStringList();
        // Non-string list entries are dropped, and a field that is not an array counts as empty.
        QTest::newRow("non-text entries left out")
            << "{\"photos\":[\"a\",1,null],\"videos\":\"x\"}" << QStringList{"a"} << QStringList() << QStringList();
    }
    void extraMedia()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, photos);
        QFETCH(QStringList, videos);
        QFETCH(QStringList, vendor);
        const MRS::ExtraMedia m = MRS::parseExtraMedia(json);
        QCOMPARE(m.photos, photos);
        QCOMPARE(m.videos, videos);
        QCOMPARE(m.vendorMedia, vendor);
    }

    void extraMediaJsonKeepsKeyOrderAndOtherKeys()
    {
        // The three lists are written first in fixed order and always present, even when empty;
        // other keys are kept after them sorted by name (alpha before zeta), and the escaped quote
        // survives the round trip.
        MRS::ExtraMedia m = MRS::parseExtraMedia(QStringLiteral("{\"zeta\":{\"k\":1},\"photos\":[\"a\\\"b\"],\"alpha\":true}"));
        QCOMPARE(MRS::extraMediaJson(m),
                 QStringLiteral("{\"photos\":[\"a\\\"b\"],\"videos\":[],\"vendor_media\":[],\"alpha\":true,\"zeta\":{\"k\":1}}"));
    }
};

BOOTHMARK_TEST_MAIN(MediaReferenceTest)
#include "media_reference_test.moc"
