#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// How a product's media columns ("photo", "vendor_photo", "voice_memo",
// "extra_media") are read and turned into something a view or an export can
// load. A media reference is an address (it begins with "http"), a local
// file path or bare file name, or the empty text; one ending in ".mp4" is a
// video. Everything here is pure apart from the file-existence checks of
// resolve().
class MediaReferenceService
{
public:
    // What a reference resolves to.
    struct Resolved {
        enum Kind { Nothing, LocalFile, Url };
        Kind kind = Nothing;
        QString value; // the local file path or the address; empty for Nothing

        bool isNothing() const { return kind == Nothing; }
        bool isFile() const { return kind == LocalFile; }
        bool isUrl() const { return kind == Url; }
    };

    // The three lists of "extra_media" plus whatever other keys the object had.
    struct ExtraMedia {
        QStringList photos;
        QStringList videos;
        QStringList vendorMedia;
        QJsonObject otherKeys;
        bool isEmpty() const { return photos.isEmpty() && videos.isEmpty() && vendorMedia.isEmpty(); }
    };

    static bool isUrl(const QString &reference);
    static bool isVideo(const QString &reference);

    // The text after the reference's last "/" (the whole text when it has none).
    static QString lastSegment(const QString &reference);
    // The text after the last "\" and then after the last "/": the file name
    // an upload is sent under.
    static QString uploadFileName(const QString &localPath);
    // True when `segment` may be looked up as a file name inside a folder:
    // not empty, not made of dots only ("." and ".."), no "/" or "\" (also
    // when percent-decoded) and no NUL.
    static bool isSafeFileName(const QString &segment);

    // Every character other than ASCII letters, digits, "_", "-" and "." becomes
    // "_". A text made of dots only ("." or "..") has its dots replaced too, so
    // that a folder level never climbs out of the uploads folder.
    static QString sanitizeSegment(const QString &text);
    // The record's "org_name" as text, "Independent" when absent or null.
    static QString organisationOf(const QVariantMap &product);
    // The record's "show" as text, "General" when absent or null.
    static QString showOf(const QVariantMap &product);

    // "uploads/" + organisation + "/" + show + "/", both sanitised.
    static QString serverFolder(const QVariantMap &product);
    // The folder of the chat's uploads: "uploads/chat_media/" + sanitised e-mail + "/".
    static QString chatFolder(const QString &email);
    // The service's address of the reference's file: AppConfig::serviceUrl() +
    // "/api/boothmark/" + serverFolder(product) + lastSegment(reference).
    // Empty when the last segment is not a safe file name.
    static QString uploadLocation(const QString &reference, const QVariantMap &product);

    // The reference as something to load: a URL whose file has a copy in the
    // documents folder gives that copy, otherwise the URL; an existing local
    // file gives itself; any other non-empty reference gives the service's
    // upload location. Empty references, and last segments that would name
    // something outside the folder they are looked up in, give nothing.
    static Resolved resolve(const QString &reference, const QVariantMap &product);
    // As resolve(), with the documents folder given (tests, exports).
    static Resolved resolveIn(const QString &reference, const QVariantMap &product, const QString &documentsDir);

    // Replaces the legacy host's "/api/boothmark" and "/uploads" prefixes by
    // the service's (used by the PDF and Excel exports before resolving).
    static QString rewriteLegacyHost(const QString &reference);

    // Reads an "extra_media" text. Text that is not a JSON object gives an
    // empty result; missing lists are empty; entries that are not texts are
    // left out.
    static ExtraMedia parseExtraMedia(const QString &json);
    // Writes "photos", "videos", "vendor_media" in this order, then the other
    // keys, as compact JSON.
    static QString extraMediaJson(const ExtraMedia &media);
};
