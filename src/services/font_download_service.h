#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>
#include <stdexcept>

// A font for a script the platform may lack, fetched from the service's
// "/fonts/" folder on demand.
struct ScriptFont {
    QString family;
    QString fileName;
    qint64 approxBytes = 0;

    QString url() const;
    QString approxLabel() const;
};

class FontDownloadError : public std::runtime_error
{
public:
    explicit FontDownloadError(const QString &message)
        : std::runtime_error(message.toStdString())
        , text(message)
    {
    }
    QString text;
};

// Downloads, caches (support folder "fonts") and registers script fonts.
// Emits changed() whenever a family starts or stops downloading.
class FontDownloadService : public QObject
{
    Q_OBJECT
public:
    static FontDownloadService &instance();

    static std::optional<ScriptFont> fontFor(const QString &code);
    // Throws FontDownloadError with "Could not download <family> (HTTP <status>)".
    QCoro::Task<void> ensureLoaded(QString code);
    bool isLoaded(const QString &code) const;
    bool isDownloading(const QString &code) const;
    QStringList loadedFamilies() const;
    // The family names the font database registered, for the theme's fallback list.
    QStringList registeredFamilies() const { return _registeredFamilies; }

    // Forgets what was loaded (tests).
    void resetForTests();

signals:
    void changed();

private:
    FontDownloadService() = default;
    QSet<QString> _loadedFamilies;
    QSet<QString> _downloadingFamilies;
    QStringList _registeredFamilies;
};
