#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The process-wide table of exchange rates: units of each currency per one
// US dollar. It starts from built-in rates, is replaced at start-up by the
// rates saved after the last successful download, and is refreshed once per
// start from the exchange-rate service (AppConfig::ratesUrl()).
class CurrencyService
{
public:
    static constexpr double kFallbackCnyRate = 7.25;
    static constexpr int kFetchTimeoutMs = 10000;

    // Reads "currency_rates_map" and "currency_timestamp". A saved map
    // replaces the table whole.
    static QCoro::Task<void> loadSavedRates();
    // Downloads the latest rates; only the codes of trackedCodes() with a
    // positive rate are taken. On success the whole table and the time are
    // saved; any failure keeps the table and saves nothing.
    static QCoro::Task<void> updateExchangeRates();

    static QMap<QString, double> rates();
    // Yuan per dollar, 7.25 when the table has no usable "CNY" rate.
    static double cnyRate();
    // Local time of the last successful download, "yyyy-MM-dd HH:mm".
    static std::optional<QString> lastUpdated();

    static QMap<QString, double> builtInRates();
    static QStringList trackedCodes();
    static QString ratesEndpoint();

    // Back to the built-in table, no time (tests).
    static void resetForTests();
};
