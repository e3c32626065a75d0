/*
 * Holds the fixed table of interface languages and the lookups into it. all() builds the table
 * once as a function-local static, so the references and pointers that byCode() and english()
 * return stay valid for the rest of the program. locale() joins language and script into a locale
 * name.
 */
#include "l10n/app_language.h"

QLocale AppLanguage::locale() const
{
    QString name = languageCode;
    // Only the two Chinese entries carry a script, giving names such as "zh_Hans"; every other
    // entry gives just its language code, such as "de".
    if (!scriptCode.isEmpty())
        name += QLatin1Char('_') + scriptCode;
    return QLocale(name);
}

const QList<AppLanguage> &AppLanguage::all()
{
    static const QList<AppLanguage> table = {
        {"en", "en", "", "English", "English"},
        {"es", "es", "", "Español", "Spanish"},
        {"fr", "fr", "", "Français", "French"},
        {"pt", "pt", "", "Português", "Portuguese"},
        {"de", "de", "", "Deutsch", "German"},
        {"it", "it", "", "Italiano", "Italian"},
        {"ru", "ru", "", "Русский", "Russian"},
        {"ar", "ar", "", "العربية", "Arabic"},
        {"he", "he", "", "עברית", "Hebrew"},
        {"hi", "hi", "", "हिन्दी", "Hindi"},
        {"bn", "bn", "", "বাংলা", "Bengali"},
        {"ur", "ur", "", "اردو", "Urdu"},
        {"id", "id", "", "Bahasa Indonesia", "Indonesian"},
        {"zh_Hans", "zh", "Hans", "简体中文", "Chinese (Simplified)"},
        {"zh_Hant", "zh", "Hant", "繁體中文", "Chinese (Traditional)"},
        {"ja", "ja", "", "日本語", "Japanese"},
        {"ko", "ko", "", "한국어", "Korean"},
        {"vi", "vi", "", "Tiếng Việt", "Vietnamese"},
        {"tr", "tr", "", "Türkçe", "Turkish"},
        {"sw", "sw", "", "Kiswahili", "Swahili"},
        {"ha", "ha", "", "Hausa", "Hausa"},
        {"am", "am", "", "አማርኛ", "Amharic"},
        {"yo", "yo", "", "Yorùbá", "Yoruba"},
        {"zu", "zu", "", "isiZulu", "Zulu"},
    };
    return table;
}

const AppLanguage *AppLanguage::byCode(const QString &code)
{
    // Linear search on the exact, case-sensitive code; an unknown code gives nullptr.
    for (const AppLanguage &l : all()) {
        if (l.code == code)
            return &l;
    }
    return nullptr;
}

const AppLanguage &AppLanguage::english()
{
    // Relies on English being the first entry of the table.
    return all().first();
}
