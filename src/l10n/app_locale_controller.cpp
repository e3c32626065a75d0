/*
 * Keeps the current interface language and its translation tables, and answers lookups of English
 * texts. initialize() takes the stored choice or the device's language and setLanguage() switches
 * on request; both go through _load(), which reads the language's JSON asset into an exact-match
 * table plus an ordered list of ParameterizedMessage patterns, swaps them in and emits changed().
 * lookup() tries the exact table, then each pattern; translate() and the free tr() fall back to
 * the English text. Device locales are reduced to language, script and region subtags,
 * canonicalised, and matched against AppLanguage::all().
 */
#include "l10n/app_locale_controller.h"

#include "platform/app_paths.h"
#include "platform/preference_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLocale, "boothmark.locale")

namespace {
const QRegularExpression &placeholderRe()
{
    // A placeholder is one or more digits in braces, such as {1} or {12}.
    static const QRegularExpression re(QStringLiteral("\\{\\d+\\}"));
    return re;
}

// Deprecated language subtags and their current replacements, as the IANA
// language subtag registry lists them.
QString canonicalLanguage(QString code)
{
    code = code.toLower();
    static const QHash<QString, QString> map = {
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
        {"tl", "fil"}, {"aju", "jrb"}, {"sgn", "sgn"},
    };
    // "tl" stays Tagalog in the registry; only true deprecations are mapped.
    if (code == QLatin1String("tl"))
        return code;
    // Unmapped codes come back lower-cased and otherwise unchanged: "IW" gives "he", "DE" gives
    // "de".
    return map.value(code, code);
}

QString canonicalRegion(QString code)
{
    code = code.toUpper();
    static const QHash<QString, QString> map = {
        {"TP", "TL"}, {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    // Unmapped regions come back upper-cased: "tp" gives "TL", "us" gives "US".
    return map.value(code, code);
}
// The member names of a JSON object text in the order they appear (the
// parsed object sorts them). The text is known to be a valid JSON object.
QStringList keysInFileOrder(const QByteArray &json)
{
    QStringList keys;
    // Scans byte by byte, tracking bracket depth; a string at depth 1 that follows the opening
    // brace or a comma is a member name, so strings in values and nested containers are skipped.
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype j = i + 1;
            // Steps over each backslash together with the character it escapes, so an escaped
            // quote does not end the string.
            while (j < json.size() && json.at(j) != '"')
                j += (json.at(j) == '\\') ? 2 : 1;
            if (depth == 1 && expectKey) {
                // Parsing the quoted bytes as a one-element JSON array decodes any escapes into
                // the real key text.
                const QJsonDocument one = QJsonDocument::fromJson("[" + json.mid(i, j - i + 1) + "]");
                keys.append(one.array().at(0).toString());
                expectKey = false;
            }
            i = j;
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth == 1)
                expectKey = true;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}
} // namespace

bool ParameterizedMessage::qualifies(const QString &key)
{
    // "Restored {1} items." qualifies; "{1} / {2}" does not, because no letter remains once the
    // placeholders are removed.
    if (!key.contains(QStringLiteral("{1}")))
        return false;
    QString rest = key;
    rest.remove(placeholderRe());
    for (QChar c : rest) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    }
    return false;
}

ParameterizedMessage ParameterizedMessage::fromEntry(const QString &key, const QString &value)
{
    QString pattern = QStringLiteral("^");
    qsizetype last = 0;
    auto it = placeholderRe().globalMatch(key);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(key.mid(last, m.capturedStart() - last));
        pattern += QStringLiteral("(.*?)");
        last = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(key.mid(last)) + QStringLiteral("$");
    return ParameterizedMessage{QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
                                value};
}

AppLocaleController &AppLocaleController::instance()
{
    // Heap-allocated on first use and never deleted, so the instance stays valid until the process
    // ends.
    static AppLocaleController *c = new AppLocaleController();
    return *c;
}

const AppLanguage &AppLocaleController::currentLanguage() const
{
    const AppLanguage *l = AppLanguage::byCode(_currentCode);
    return l ? *l : AppLanguage::english();
}

const AppLanguage &AppLocaleController::languageForDevice(QString language, const QString &script, QString region)
{
    language = canonicalLanguage(language);
    region = canonicalRegion(region);
    // Outside Chinese only the language counts: the first table entry with the same canonical
    // language wins, and an unsupported language gives English.
    if (language != QLatin1String("zh")) {
        for (const AppLanguage &l : AppLanguage::all()) {
            if (canonicalLanguage(l.languageCode) == language)
                return l;
        }
        return AppLanguage::english();
    }
    // An explicit Hant script wins; otherwise Taiwan, Hong Kong or Macau mean Traditional and any
    // other region Simplified, so zh-CN gives zh_Hans.
    if (script.compare(QLatin1String("Hant"), Qt::CaseInsensitive) == 0)
        return *AppLanguage::byCode(QStringLiteral("zh_Hant"));
    if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
        return *AppLanguage::byCode(QStringLiteral("zh_Hant"));
    return *AppLanguage::byCode(QStringLiteral("zh_Hans"));
}

const AppLanguage &AppLocaleController::languageForDevice(const QLocale &locale)
{
    // BCP 47 subtags: language, then an optional 4-letter script, then an
    // optional region. The name carries a script only when the user set one.
    const QStringList parts = locale.bcp47Name().split(QLatin1Char('-'));
    QString language = parts.value(0);
    QString script;
    QString region;
    // "zh-Hant-TW" splits into language zh, script Hant and region TW; subtags of other lengths
    // are ignored.
    for (int i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 4)
            script = parts[i];
        else if (parts[i].size() == 2 || parts[i].size() == 3)
            region = parts[i];
    }
    // When the name carries no region, the locale's territory supplies its code.
    if (region.isEmpty() && locale.territory() != QLocale::AnyTerritory)
        region = QLocale::territoryToCode(locale.territory());
    return languageForDevice(language, script, region);
}

QCoro::Task<void> AppLocaleController::initialize()
{
    // A stored code that is missing or no longer in the table falls back to the device rule; that
    // choice is not saved, so the app keeps following the device until the user picks a language.
    const std::optional<QString> stored = PreferenceStore::instance().getString(QStringLiteral("app_locale"));
    const AppLanguage *language = stored ? AppLanguage::byCode(*stored) : nullptr;
    if (!language)
        language = &languageForDevice(QLocale::system());
    co_await _load(*language, false);
}

QCoro::Task<void> AppLocaleController::setLanguage(const AppLanguage &language)
{
    // Choosing the current language again neither reloads nor emits changed().
    if (language.code == _currentCode)
        co_return;
    co_await _load(language, true);
}

QCoro::Task<void> AppLocaleController::_load(const AppLanguage &language, bool persist)
{
    QHash<QString, QString> table;
    QList<ParameterizedMessage> patterns;
    // English installs empty tables, since its texts are the keys. A missing or unopenable asset
    // also leaves the tables empty, while a file that opens but is not a JSON object throws before
    // any state changes.
    if (language.code != QLatin1String("en")) {
        const QString path = AppPaths::assetPath(QStringLiteral("assets/i18n/") + language.code + QStringLiteral(".json"));
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            QJsonParseError err{};
            const QByteArray raw = file.readAll();
            const QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
            if (!doc.isObject())
                throw TranslationLoadError(("Translation table " + path + " is not a JSON object: "
                                            + err.errorString()).toStdString());
            const QJsonObject obj = doc.object();
            for (auto it = obj.begin(); it != obj.end(); ++it) {
                const QJsonValue v = it.value();
                QString text;
                // Non-string values still become text: 3 gives "3" and an array is stored as
                // compact JSON.
                if (v.isString())
                    text = v.toString();
                else if (v.isDouble())
                    text = QString::number(v.toDouble());
                else if (v.isBool())
                    text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
                else if (v.isNull())
                    text = QStringLiteral("null");
                else
                    text = QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
                table.insert(it.key(), text);
            }
            // Patterns in the file's own order: the first match wins.
            for (const QString &key : keysInFileOrder(raw)) {
                if (ParameterizedMessage::qualifies(key) && table.contains(key))
                    patterns.append(ParameterizedMessage::fromEntry(key, table.value(key)));
            }
        }
    }
    // State is replaced only after the file was fully read, so a throw above keeps the previous
    // language.
    _currentCode = language.code;
    _currentLocale = language.locale();
    _translations = table;
    _patterns = patterns;
    // Only explicit choices are saved under "app_locale", which initialize() reads back.
    if (persist)
        PreferenceStore::instance().setString(QStringLiteral("app_locale"), language.code);
    emit changed();
    co_return;
}

QString AppLocaleController::lookup(const QString &text) const
{
    // An empty result means no translation; English and empty texts never get one.
    if (_currentCode == QLatin1String("en") || text.isEmpty())
        return {};
    // An entry whose translation is empty counts as missing and falls through to the patterns.
    const QString exact = _translations.value(text);
    if (!exact.isEmpty())
        return exact;
    for (const ParameterizedMessage &p : _patterns) {
        const QRegularExpressionMatch m = p.matcher.match(text);
        if (!m.hasMatch())
            continue;
        QString result = p.templateText;
        // Capture j replaces {j}, so templates may reorder values: key "{1} of {2}", text "3 of 5"
        // and template "{2}: {1}" give "5: 3".
        for (int j = 1; j <= p.matcher.captureCount(); ++j)
            result.replace(QLatin1Char('{') + QString::number(j) + QLatin1Char('}'), m.captured(j));
        return result;
    }
    return {};
}

QString AppLocaleController::translate(const QString &text) const
{
    const QString translated = lookup(text);
    return translated.isEmpty() ? text : translated;
}

QString tr(const QString &text)
{
    return AppLocaleController::instance().translate(text);
}
