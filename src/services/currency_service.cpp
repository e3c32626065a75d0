/*
 * Keeps one process-wide table of rates, given as units of each currency per US dollar and seeded
 * from builtInRates(). loadSavedRates() swaps in the map persisted by the last good download.
 * updateExchangeRates() fetches fresh rates, merges the tracked codes into the table, and persists
 * the whole table plus a timestamp under two preference keys. Readers such as rates() and
 * cnyRate() only see the table, so calling them before either load gives the built-in values.
 */
#include "services/currency_service.h"

#include "platform/app_config.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>
#include <cmath>

Q_LOGGING_CATEGORY(lcCurrency, "boothmark.currency")

namespace {
const QString kRatesKey = QStringLiteral("currency_rates_map");
const QString kTimestampKey = QStringLiteral("currency_timestamp");

// Built on the first use of table(). The rates start as the built-in map, and lastUpdated stays
// empty until a saved or fetched time is set.
struct RateTable {
    QMap<QString, double> rates = CurrencyService::builtInRates();
    std::optional<QString> lastUpdated;
};

RateTable &table()
{
    static RateTable t;
    return t;
}
} // namespace

QMap<QString, double> CurrencyService::builtInRates()
{
    return {
        {QStringLiteral("USD"), 1.0},  {QStringLiteral("CNY"), 7.25}, {QStringLiteral("EUR"), 0.92},
        {QStringLiteral("GBP"), 0.79}, {QStringLiteral("MXN"), 17.1}, {QStringLiteral("BRL"), 5.0},
        {QStringLiteral("INR"), 83.0},
    };
}

QStringList CurrencyService::trackedCodes()
{
    return {QStringLiteral("USD"), QStringLiteral("CNY"), QStringLiteral("EUR"), QStringLiteral("GBP"),
            QStringLiteral("MXN"), QStringLiteral("BRL"), QStringLiteral("INR")};
}

QString CurrencyService::ratesEndpoint()
{
    return AppConfig::ratesUrl() + QStringLiteral("/v4/latest/USD");
}

// Returns the table by value, so later updates do not change a map the caller already holds.
QMap<QString, double> CurrencyService::rates()
{
    return table().rates;
}

double CurrencyService::cnyRate()
{
    const auto it = table().rates.constFind(QStringLiteral("CNY"));
    // A zero or broken saved rate would turn every yuan price into infinity.
    if (it == table().rates.cend() || !(it.value() > 0) || !std::isfinite(it.value()))
        return kFallbackCnyRate;
    return it.value();
}

std::optional<QString> CurrencyService::lastUpdated()
{
    return table().lastUpdated;
}

void CurrencyService::resetForTests()
{
    table() = RateTable{};
}

QCoro::Task<void> CurrencyService::loadSavedRates()
{
    PreferenceStore &prefs = PreferenceStore::instance();
    const std::optional<QString> saved = prefs.getString(kRatesKey);
    const std::optional<QString> stamp = prefs.getString(kTimestampKey);

    // Any parse error or non-numeric value rejects the whole saved map. The method then returns
    // before the timestamp is applied, and the table keeps its previous contents.
    if (saved) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(saved->toUtf8(), &parseError);
        QString error;
        if (parseError.error != QJsonParseError::NoError)
            error = parseError.errorString();
        else if (!doc.isObject())
            error = QStringLiteral("saved rates are not a JSON object");

        QMap<QString, double> loaded;
        if (error.isEmpty()) {
            const QJsonObject obj = doc.object();
            for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
                if (!it.value().isDouble()) {
                    error = QStringLiteral("rate of %1 is not a number").arg(it.key());
                    break;
                }
                loaded.insert(it.key(), it.value().toDouble());
            }
        }
        if (!error.isEmpty()) {
            qCWarning(lcCurrency).noquote() << QStringLiteral("Error parsing saved rates: ") + error;
            co_return;
        }
        // The saved map replaces the table rather than merging into it. A saved {"USD":1} drops
        // every other code, and an empty object empties the table, which leaves cnyRate() on its
        // fallback.
        table().rates = loaded;
    }
    // A timestamp is applied even when no saved map exists.
    if (stamp)
        table().lastUpdated = *stamp;
    co_return;
}

QCoro::Task<void> CurrencyService::updateExchangeRates()
{
    const QUrl url(ratesEndpoint());
    const HttpResponse response = co_await HttpClient::get(url, kFetchTimeoutMs);
    if (!response.transportOk()) {
        qCWarning(lcCurrency).noquote() << QStringLiteral("Currency fetch failed (Offline Mode): ") + response.error;
        co_return;
    }
    // A non-200 reply ends the update without a log line.
    if (response.status != 200)
        co_return;

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    QString error;
    if (parseError.error != QJsonParseError::NoError)
        error = parseError.errorString();
    else if (!doc.isObject() || !doc.object().value(QStringLiteral("rates")).isObject())
        error = QStringLiteral("response has no \"rates\" object");
    if (!error.isEmpty()) {
        qCWarning(lcCurrency).noquote() << QStringLiteral("Currency fetch failed (Offline Mode): ") + error;
        co_return;
    }

    const QJsonObject fetched = doc.object().value(QStringLiteral("rates")).toObject();
    RateTable &t = table();
    // Only tracked codes with a positive number are taken; other codes in the table keep their
    // value. Example: {"CNY":7.1,"EUR":0,"JPY":150} updates CNY to 7.1, keeps EUR and ignores JPY.
    for (const QString &code : trackedCodes()) {
        const QJsonValue v = fetched.value(code);
        if (v.isDouble() && v.toDouble() > 0)
            t.rates[code] = v.toDouble();
    }
    // The time is stamped even when no code was accepted, as long as a "rates" object arrived.
    t.lastUpdated = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));

    QJsonObject out;
    // The whole table is written back in the format loadSavedRates() reads, including codes that
    // came from an earlier save.
    for (auto it = t.rates.cbegin(); it != t.rates.cend(); ++it)
        out.insert(it.key(), it.value());
    PreferenceStore &prefs = PreferenceStore::instance();
    prefs.setString(kRatesKey, QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    prefs.setString(kTimestampKey, *t.lastUpdated);
}
