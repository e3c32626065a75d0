#pragma once

#include "l10n/app_language.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <stdexcept>

// A translation whose English key embeds values ("Restored {1} items."):
// the key becomes a regular expression that captures the values, and the
// translated template receives them in its own placeholders.
struct ParameterizedMessage {
    QRegularExpression matcher;
    QString templateText;

    static ParameterizedMessage fromEntry(const QString &key, const QString &value);
    // True when the key can become a pattern: it holds "{1}" and still has
    // an ASCII letter once every placeholder is removed.
    static bool qualifies(const QString &key);
};

// Raised when a translation table exists but cannot be read.
class TranslationLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The interface language: which of the 24 languages is shown and the table
// that translates English texts into it. Emits changed() after every load.
class AppLocaleController : public QObject
{
    Q_OBJECT
public:
    static AppLocaleController &instance();

    QCoro::Task<void> initialize();
    QCoro::Task<void> setLanguage(const AppLanguage &language);

    QString currentCode() const { return _currentCode; }
    QLocale currentLocale() const { return _currentLocale; }
    const AppLanguage &currentLanguage() const;
    QString translate(const QString &text) const;
    // The translation, or an empty text when there is none (so Qt's own
    // translations of its dialogs stay in charge of their texts).
    QString lookup(const QString &text) const;

    // Device rule, from the device's language, script and region subtags.
    static const AppLanguage &languageForDevice(QString language, const QString &script, QString region);
    static const AppLanguage &languageForDevice(const QLocale &locale);

    QCoro::Task<void> _load(const AppLanguage &language, bool persist);

signals:
    void changed();

private:
    AppLocaleController() = default;

    QString _currentCode = QStringLiteral("en");
    QLocale _currentLocale = QLocale(QStringLiteral("en"));
    QHash<QString, QString> _translations;
    QList<ParameterizedMessage> _patterns;
};

// Translates an English text into the current language.
QString tr(const QString &text);
