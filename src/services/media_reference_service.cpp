/*
 * Classifies, places and resolves the media references of product records. The helpers decide
 * whether a reference is an address or a local path, build the upload folder from the record's
 * organisation and show, and check that a name cannot step out of the folder it is joined to.
 * resolveIn() ties these together: a copy in the documents folder first, then an existing local
 * file, then the service's upload address. parseExtraMedia() and extraMediaJson() read and write
 * the extra_media JSON, and keep keys other than the three lists so that a round trip loses none
 * of them.
 */
#include "services/media_reference_service.h"

#include "platform/app_config.h"
#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {
const QString kOrgKey = QStringLiteral("org_name");
const QString kShowKey = QStringLiteral("show");

// An allowlist, so any non-ASCII letter fails too: "é" becomes "_".
bool isAsciiSafe(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
           || u == '.';
}

bool onlyDots(const QString &s)
{
    // Empty text is not "dots only"; isSafeFileName rejects it with its own check, and
    // sanitizeSegment leaves it empty.
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c != QLatin1Char('.'))
            return false;
    }
    return true;
}

QString textOrDefault(const QVariantMap &product, const QString &key, const QString &fallback)
{
    const QVariant v = product.value(key);
    // A missing key gives an invalid QVariant and a stored null gives a null one, and both take
    // the fallback; an empty string is kept as it is.
    if (!v.isValid() || v.isNull())
        return fallback;
    return v.toString();
}

// One JSON value as compact text (QJsonDocument only writes arrays and objects).
QByteArray compact(const QJsonValue &value)
{
    // The value is wrapped in a one-element array, so "a" is written as ["a"] (5 bytes), and
    // mid(1, 3) strips the brackets to leave "a" with its quotes.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QStringList textsOf(const QJsonValue &value)
{
    QStringList out;
    // An absent key, a string or an object gives an empty list rather than an error.
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        // Numbers, nulls and nested values are dropped, so ["a", 3] gives just "a".
        if (v.isString())
            out.append(v.toString());
    }
    return out;
}
} // namespace

bool MediaReferenceService::isUrl(const QString &reference)
{
    // Only a case-sensitive prefix is compared, so "https" addresses count and "HTTP" ones do not.
    return reference.startsWith(QLatin1String("http"));
}

bool MediaReferenceService::isVideo(const QString &reference)
{
    // Case-sensitive, so "clip.MP4" is not a video.
    return reference.endsWith(QLatin1String(".mp4"), Qt::CaseSensitive);
}

QString MediaReferenceService::lastSegment(const QString &reference)
{
    // lastIndexOf gives -1 when there is no "/", and -1 + 1 = 0 keeps the whole text; "a/b/c.jpg"
    // gives "c.jpg" and "a/" gives empty text.
    return reference.mid(reference.lastIndexOf(QLatin1Char('/')) + 1);
}

QString MediaReferenceService::uploadFileName(const QString &localPath)
{
    // "C:\pics\a.jpg" gives "a.jpg"; "/tmp/x/b.png" has no backslash, so this step keeps it whole
    // and the next gives "b.png".
    const QString afterBackslash = localPath.mid(localPath.lastIndexOf(QLatin1Char('\\')) + 1);
    return afterBackslash.mid(afterBackslash.lastIndexOf(QLatin1Char('/')) + 1);
}

bool MediaReferenceService::isSafeFileName(const QString &segment)
{
    // Both the raw and the percent-decoded text are checked, so "%2E%2E", which decodes to "..",
    // and "a%2Fb" are rejected even though their raw form passes.
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    for (const QString &s : {segment, decoded}) {
        if (s.isEmpty() || onlyDots(s))
            return false;
        if (s.contains(QLatin1Char('/')) || s.contains(QLatin1Char('\\')) || s.contains(QChar(0)))
            return false;
    }
    return true;
}

QString MediaReferenceService::sanitizeSegment(const QString &text)
{
    QString out = text;
    // Works per UTF-16 unit, so a character outside the Basic Multilingual Plane becomes two
    // underscores.
    for (QChar &c : out) {
        if (!isAsciiSafe(c))
            c = QLatin1Char('_');
    }
    // Dots pass the loop, so ".." would survive it; it becomes "__" here, while "a..b" is kept.
    if (onlyDots(out))
        out.fill(QLatin1Char('_'));
    return out;
}

QString MediaReferenceService::organisationOf(const QVariantMap &product)
{
    return textOrDefault(product, kOrgKey, QStringLiteral("Independent"));
}

QString MediaReferenceService::showOf(const QVariantMap &product)
{
    return textOrDefault(product, kShowKey, QStringLiteral("General"));
}

QString MediaReferenceService::serverFolder(const QVariantMap &product)
{
    // A record with org_name "Acme Co" and a null show gives "uploads/Acme_Co/General/".
    return QStringLiteral("uploads/") + sanitizeSegment(organisationOf(product)) + QLatin1Char('/')
           + sanitizeSegment(showOf(product)) + QLatin1Char('/');
}

QString MediaReferenceService::chatFolder(const QString &email)
{
    return QStringLiteral("uploads/chat_media/") + sanitizeSegment(email) + QLatin1Char('/');
}

QString MediaReferenceService::uploadLocation(const QString &reference, const QVariantMap &product)
{
    const QString name = lastSegment(reference);
    // Returns empty rather than an address whose last part could reach outside the product's
    // folder.
    if (!isSafeFileName(name))
        return {};
    return AppConfig::serviceUrl() + QStringLiteral("/api/boothmark/") + serverFolder(product) + name;
}

MediaReferenceService::Resolved MediaReferenceService::resolve(const QString &reference, const QVariantMap &product)
{
    return resolveIn(reference, product, AppPaths::documentsDir());
}

MediaReferenceService::Resolved MediaReferenceService::resolveIn(const QString &reference,
                                                                 const QVariantMap &product,
                                                                 const QString &documentsDir)
{
    if (reference.isEmpty())
        return {};
    // For an address, a regular file with the same last segment in documentsDir is preferred, so
    // the media loads without the network.
    if (isUrl(reference)) {
        const QString name = lastSegment(reference);
        if (isSafeFileName(name)) {
            const QString copy = QDir(documentsDir).filePath(name);
            if (QFileInfo(copy).isFile())
                return {Resolved::LocalFile, copy};
        }
        // An unsafe last segment only skips the local lookup; the address itself is still returned
        // unchanged.
        return {Resolved::Url, reference};
    }
    // QFileInfo resolves a relative path against the process's current directory.
    if (QFileInfo(reference).isFile())
        return {Resolved::LocalFile, reference};
    // Anything else, such as a bare file name, is looked up on the service under the product's
    // folder; an unsafe name gives Nothing.
    const QString location = uploadLocation(reference, product);
    if (location.isEmpty())
        return {};
    return {Resolved::Url, location};
}

QString MediaReferenceService::rewriteLegacyHost(const QString &reference)
{
    // With an empty legacy host the prefixes would be just "/api/boothmark" and "/uploads", and
    // plain relative paths would be rewritten; the early return prevents that.
    const QString legacy = AppConfig::legacyHost();
    if (legacy.isEmpty())
        return reference;
    const QString service = AppConfig::serviceUrl();
    // The first matching prefix wins: with legacy host L and service S, "L/uploads/a.jpg" becomes
    // "S/uploads/a.jpg".
    for (const QString &suffix : {QStringLiteral("/api/boothmark"), QStringLiteral("/uploads")}) {
        const QString from = legacy + suffix;
        if (reference.startsWith(from))
            return service + suffix + reference.mid(from.size());
    }
    return reference;
}

MediaReferenceService::ExtraMedia MediaReferenceService::parseExtraMedia(const QString &json)
{
    ExtraMedia media;
    // Empty or whitespace-only text gives empty lists without attempting a parse.
    if (json.trimmed().isEmpty())
        return media;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    // A valid JSON array or scalar is treated like a parse error: empty lists and no other keys.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return media;
    QJsonObject obj = doc.object();
    media.photos = textsOf(obj.value(QStringLiteral("photos")));
    media.videos = textsOf(obj.value(QStringLiteral("videos")));
    media.vendorMedia = textsOf(obj.value(QStringLiteral("vendor_media")));
    // The lists are removed so that otherKeys holds only the rest and extraMediaJson writes no key
    // twice.
    obj.remove(QStringLiteral("photos"));
    obj.remove(QStringLiteral("videos"));
    obj.remove(QStringLiteral("vendor_media"));
    media.otherKeys = obj;
    return media;
}

QString MediaReferenceService::extraMediaJson(const ExtraMedia &media)
{
    // QJsonDocument sorts keys; the three lists are written in their own order.
    QByteArray out = "{";
    // out starts as "{" (size 1), so a comma goes before every pair except the first.
    const auto addPair = [&out](const QString &key, const QJsonValue &value) {
        if (out.size() > 1)
            out += ',';
        // The key goes through compact() as well, so it is quoted and escaped like any JSON
        // string.
        out += compact(QJsonValue(key)) + ':' + compact(value);
    };
    // The three lists are always written, even when empty; an empty ExtraMedia gives
    // {"photos":[],"videos":[],"vendor_media":[]}.
    addPair(QStringLiteral("photos"), QJsonArray::fromStringList(media.photos));
    addPair(QStringLiteral("videos"), QJsonArray::fromStringList(media.videos));
    addPair(QStringLiteral("vendor_media"), QJsonArray::fromStringList(media.vendorMedia));
    // The remaining keys follow in QJsonObject's own key order.
    for (auto it = media.otherKeys.constBegin(); it != media.otherKeys.constEnd(); ++it)
        addPair(it.key(), it.value());
    out += '}';
    return QString::fromUtf8(out);
}
