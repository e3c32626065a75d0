/*
 * Maps language codes to downloadable script fonts and makes them available to Qt's font database
 * on demand. ensureLoaded reads a cached copy from the support folder's "fonts" directory, or
 * fetches the file from the service and caches it, then registers the bytes. Three sets of state
 * are shared: families in flight (reported through changed()), families loaded, and the family
 * names Qt registered. Callers learn of failures only through FontDownloadError.
 */
#include "services/font_download_service.h"

#include "platform/app_config.h"
#include "platform/app_paths.h"
#include "platform/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cmath>

Q_LOGGING_CATEGORY(lcFonts, "boothmark.fonts")

QString ScriptFont::url() const
{
    return AppConfig::serviceUrl() + QStringLiteral("/fonts/") + fileName;
}

QString ScriptFont::approxLabel() const
{
    // Whole kilobytes, rounded: 33860 bytes gives 33.07, shown as "33 KB"; 1023 gives "1023 B" and
    // 1024 gives "1 KB".
    if (approxBytes > 1023)
        return QString::number(qRound64(double(approxBytes) / 1024.0)) + QStringLiteral(" KB");
    return QString::number(approxBytes) + QStringLiteral(" B");
}

FontDownloadService &FontDownloadService::instance()
{
    static FontDownloadService *s = new FontDownloadService();
    return *s;
}

// Any code not listed here returns nullopt, meaning no download is needed.
std::optional<ScriptFont> FontDownloadService::fontFor(const QString &code)
{
    if (code == QLatin1String("ar") || code == QLatin1String("ur"))
        return ScriptFont{QStringLiteral("NotoSansArabicDL"), QStringLiteral("NotoSansArabic-Regular.ttf"), 33860};
    if (code == QLatin1String("he"))
        return ScriptFont{QStringLiteral("NotoSansHebrewDL"), QStringLiteral("NotoSansHebrew-Regular.ttf"), 15800};
    if (code == QLatin1String("hi"))
        return ScriptFont{QStringLiteral("NotoSansDevanagariDL"), QStringLiteral("NotoSansDevanagari-Regular.ttf"), 135648};
    if (code == QLatin1String("bn"))
        return ScriptFont{QStringLiteral("NotoSansBengaliDL"), QStringLiteral("NotoSansBengali-Regular.ttf"), 97360};
    if (code == QLatin1String("am"))
        return ScriptFont{QStringLiteral("NotoSansEthiopicDL"), QStringLiteral("NotoSansEthiopic-Regular.ttf"), 69332};
    return std::nullopt;
}

bool FontDownloadService::isLoaded(const QString &code) const
{
    const std::optional<ScriptFont> f = fontFor(code);
    // A code without a script font counts as loaded, so callers need not special-case it.
    return !f || _loadedFamilies.contains(f->family);
}

bool FontDownloadService::isDownloading(const QString &code) const
{
    const std::optional<ScriptFont> f = fontFor(code);
    return f && _downloadingFamilies.contains(f->family);
}

QStringList FontDownloadService::loadedFamilies() const
{
    QStringList l = _loadedFamilies.values();
    l.sort();
    return l;
}

QCoro::Task<void> FontDownloadService::ensureLoaded(QString code)
{
    const std::optional<ScriptFont> font = fontFor(code);
    if (!font || _loadedFamilies.contains(font->family))
        co_return;
    // Marks the family as in flight before the first await so isDownloading reports it at once.
    _downloadingFamilies.insert(font->family);
    emit changed();

    // Run on every exit after this point, including before each throw, so the in-flight mark never
    // lingers.
    auto finish = [this, family = font->family] {
        _downloadingFamilies.remove(family);
        emit changed();
    };

    const QString dir = AppPaths::supportDir() + QStringLiteral("/fonts");
    QDir().mkpath(dir);
    const QString cachePath = dir + QLatin1Char('/') + font->fileName;

    QByteArray bytes;
    // Only a non-empty cached file is tried; if it cannot be opened, bytes stay empty and the font
    // is downloaded again.
    if (QFileInfo(cachePath).size() > 0) {
        QFile f(cachePath);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    if (bytes.isEmpty()) {
        const HttpResponse r = co_await HttpClient::get(QUrl(font->url()));
        // A transport error, any status other than 200, or an empty body all count as failure.
        if (!r.transportOk() || r.status != 200 || r.body.isEmpty()) {
            finish();
            const QString status = r.transportOk() ? QString::number(r.status) : r.error;
            throw FontDownloadError(QStringLiteral("Could not download %1 (HTTP %2)").arg(font->family, status));
        }
        QSaveFile out(cachePath);
        // A cache that cannot be written is only logged; the downloaded bytes are still registered
        // below.
        if (out.open(QIODevice::WriteOnly)) {
            out.write(r.body);
            if (!out.commit())
                qCWarning(lcFonts) << "Font cache could not be written:" << out.errorString();
        }
        bytes = r.body;
    }

    // A negative id means the font database rejected the data.
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) {
        // A damaged cache file would fail every later start: drop it.
        QFile::remove(cachePath);
        finish();
        throw FontDownloadError(QStringLiteral("Could not load %1").arg(font->family));
    }
    // Keeps Qt's own family names, which may differ from ScriptFont::family; the loaded set below
    // tracks the ScriptFont name instead.
    _registeredFamilies.append(QFontDatabase::applicationFontFamilies(id));
    _registeredFamilies.removeDuplicates();
    _loadedFamilies.insert(font->family);
    finish();
}

void FontDownloadService::resetForTests()
{
    _loadedFamilies.clear();
    _downloadingFamilies.clear();
    _registeredFamilies.clear();
}
