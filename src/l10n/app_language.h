#pragma once

#include <QList>
#include <QLocale>
#include <QString>

// One language of the interface: its code (also the name of its translation
// table), its locale, and its names.
struct AppLanguage {
    QString code;
    QString languageCode; // ISO 639 code of the locale
    QString scriptCode;   // ISO 15924 code, or empty
    QString nativeName;
    QString englishName;

    QLocale locale() const;

    // The 24 languages in picker order; the first is the fallback.
    static const QList<AppLanguage> &all();
    static const AppLanguage *byCode(const QString &code);
    static const AppLanguage &english();
};
