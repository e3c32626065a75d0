/*
 * Tests the currency rate service against a local HTTP fixture that serves the rates path. Before
 * each test, `init` gives the test a fresh home folder and reset service state. It also starts a
 * new fixture whose base URL goes into BOOTHMARK_RATES_URL, and pins the clock so saved timestamps
 * are predictable. Each test seeds the preference store with saved rate JSON, runs loadSavedRates
 * or updateExchangeRates to completion with QCoro::waitFor, then compares the in-memory table, the
 * yuan rate and what was written back to preferences. `cleanup` undoes the clock, fixture and
 * environment variable so no test sees another's server or time.
 */
#include "support/test_env.h"

#include "platform/clock.h"
#include "platform/preference_store.h"
#include "services/currency_service.h"
#include "services/pricing_inputs.h"
#include "support/local_http_fixture.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

namespace {
// The only route the fixture serves. Hit counts are read on it, and ratesEndpoint is expected to
// end with it.
const QString kPath = QStringLiteral("/v4/latest/USD");

// Reads back the rate table the service persisted under currency_rates_map, so a test can compare
// it with the in-memory table. An absent key gives an empty map; text that is not a JSON object
// gives an empty object and so an empty map; a non-number value becomes 0.
QMap<QString, double> savedMap()
{
    const auto text = PreferenceStore::instance().getString(QStringLiteral("currency_rates_map"));
    QMap<QString, double> out;
    if (!text)
        return out;
    const QJsonObject obj = QJsonDocument::fromJson(text->toUtf8()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.insert(it.key(), it.value().toDouble());
    return out;
}

// Asks the OS for a free port by listening on port 0, then closes the listener, so the returned
// URL points at a port where nothing answers and a fetch against it fails.
QString unusedAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
} // namespace

class CurrencyServiceTest : public QObject
{
    Q_OBJECT

    LocalHttpFixture *_server = nullptr;

    // Replaces the route for kPath, so the next fetch gets exactly this status and body with a
    // JSON content type.
    void serve(int status, const QByteArray &body)
    {
        _server->setRoute(kPath, LocalHttpFixture::Route{status, body, "application/json", 0});
    }

private slots:
    // The environment variable is set before any service call so that the endpoint resolves to
    // this test's fixture. A new fixture per test keeps hit counts starting at zero.
    void init()
    {
        TestEnv::freshHome();
        CurrencyService::resetForTests();
        _server = new LocalHttpFixture(this);
        QVERIFY(_server->start());
        qputenv("BOOTHMARK_RATES_URL", _server->baseUrl().toUtf8());
        const QDateTime fixed(QDate(2024, 3, 5), QTime(14, 7, 9));
        Clock::setSource([fixed] { return fixed; });
    }

    // An empty source drops the pinned time, so later tests or code see the real clock again.
    void cleanup()
    {
        Clock::setSource({});
        delete _server;
        _server = nullptr;
        qunsetenv("BOOTHMARK_RATES_URL");
    }

    void startsWithBuiltInTable()
    {
        QCOMPARE(CurrencyService::rates(), CurrencyService::builtInRates());
        // The built-in table holds seven currencies, and with nothing saved there is no update
        // time.
        QCOMPARE(CurrencyService::rates().size(), 7);
        QCOMPARE(CurrencyService::cnyRate(), 7.25);
        QCOMPARE(CurrencyService::lastUpdated(), std::nullopt);
        // 72.5 yuan with the built-in table is 10 dollars.
        QCOMPARE(PricingInputs::toUsd(72.5, QStringLiteral("CNY"), CurrencyService::cnyRate()), 10.0);
    }

    // The saved map replaces the table whole rather than being merged: only USD and CNY remain
    // afterwards, and the saved timestamp text is reported as is.
    void savedMapReplacesTableWhole()
    {
        PreferenceStore::instance().setString(QStringLiteral("currency_rates_map"),
                                              QStringLiteral("{\"USD\":1,\"CNY\":7.1}"));
        PreferenceStore::instance().setString(QStringLiteral("currency_timestamp"), QStringLiteral("2024-01-02 03:04"));
        QCoro::waitFor(CurrencyService::loadSavedRates());
        const QMap<QString, double> expected{{QStringLiteral("USD"), 1.0}, {QStringLiteral("CNY"), 7.1}};
        QCOMPARE(CurrencyService::rates(), expected);
        QCOMPARE(CurrencyService::cnyRate(), 7.1);
        QCOMPARE(CurrencyService::lastUpdated(), std::optional<QString>(QStringLiteral("2024-01-02 03:04")));
    }

    // Three kinds of unreadable saved text: a parse failure, valid JSON that is an array, and an
    // object whose CNY rate is a string.
    void unreadableSavedMapKeepsBuiltIns_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("not JSON") << QStringLiteral("{USD: one");
        QTest::newRow("not an object") << QStringLiteral("[1, 2]");
        QTest::newRow("a rate that is not a number") << QStringLiteral("{\"USD\":1,\"CNY\":\"7.1\"}");
    }

    void unreadableSavedMapKeepsBuiltIns()
    {
        QFETCH(QString, saved);
        PreferenceStore::instance().setString(QStringLiteral("currency_rates_map"), saved);
        PreferenceStore::instance().setString(QStringLiteral("currency_timestamp"), QStringLiteral("2024-01-02 03:04"));
        // Each case is expected to log this warning; ignoreMessage also fails the test if the
        // warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error parsing saved rates: ")));
        QCoro::waitFor(CurrencyService::loadSavedRates());
        // Even the readable USD entry is not taken: one bad entry leaves the whole built-in table
        // in place.
        QCOMPARE(CurrencyService::rates(), CurrencyService::builtInRates());
    }

    void savedZeroYuanRateFallsBack()
    {
        PreferenceStore::instance().setString(QStringLiteral("currency_rates_map"),
                                              QStringLiteral("{\"USD\":1,\"CNY\":0}"));
        QCoro::waitFor(CurrencyService::loadSavedRates());
        // A saved yuan rate of zero is not used; the built-in 7.25 is reported instead.
        QCOMPARE(CurrencyService::cnyRate(), 7.25);
    }

    void refreshTakesTrackedPositiveRates()
    {
        // Start from a saved table so that kept values are told apart from built-ins.
        PreferenceStore::instance().setString(
            QStringLiteral("currency_rates_map"),
            QStringLiteral("{\"USD\":1,\"CNY\":7.0,\"EUR\":0.9,\"GBP\":0.8,\"MXN\":20,\"BRL\":5.5,\"INR\":80}"));
        QCoro::waitFor(CurrencyService::loadSavedRates());

        // The body mixes a zero, a string, a negative, two valid positives and a currency (JPY)
        // that is not in the table, so each acceptance rule is exercised in one refresh.
        serve(200, R"({"result":"success","base_code":"USD","rates":{
            "USD":1,"CNY":0,"EUR":"0.95","GBP":0.75,"BRL":-1,"INR":84.5,"JPY":150.2}})");
        QCoro::waitFor(CurrencyService::updateExchangeRates());
        // Exactly one request per refresh.
        QCOMPARE(_server->hits(kPath), 1);

        const QMap<QString, double> expected{
            {QStringLiteral("USD"), 1.0},  {QStringLiteral("CNY"), 7.0}, // zero ignored
            {QStringLiteral("EUR"), 0.9},                                // not a number: kept
            {QStringLiteral("GBP"), 0.75},                               // updated
            {QStringLiteral("MXN"), 20.0},                               // missing: kept
            {QStringLiteral("BRL"), 5.5},                                // negative: kept
            {QStringLiteral("INR"), 84.5},                               // updated; JPY ignored
        };
        QCOMPARE(CurrencyService::rates(), expected);
        // The update time comes from the pinned clock at minute precision: 14:07:09 is recorded as
        // 14:07.
        QCOMPARE(CurrencyService::lastUpdated(), std::optional<QString>(QStringLiteral("2024-03-05 14:07")));
        // The refreshed table and its timestamp are also persisted, and the stored copy matches
        // memory exactly.
        QCOMPARE(savedMap(), expected);
        QCOMPARE(PreferenceStore::instance().getString(QStringLiteral("currency_timestamp")),
                 std::optional<QString>(QStringLiteral("2024-03-05 14:07")));
    }

    // HTTP error statuses are expected to fail quietly, while a 200 response whose body cannot be
    // used is expected to log the offline warning.
    void failedRefreshKeepsTableAndSavesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("logged");
        QTest::newRow("server error") << 500 << QByteArray("{}") << false;
        QTest::newRow("not found") << 404 << QByteArray("nope") << false;
        QTest::newRow("body not JSON") << 200 << QByteArray("<html>") << true;
        QTest::newRow("no rates member") << 200 << QByteArray("{\"result\":\"error\"}") << true;
    }

    void failedRefreshKeepsTableAndSavesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, logged);
        serve(status, body);
        if (logged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Currency fetch failed \\(Offline Mode\\): ")));
        QCoro::waitFor(CurrencyService::updateExchangeRates());
        // A failed refresh still makes its single request, leaves the built-in table and time
        // untouched, and writes neither preference key.
        QCOMPARE(_server->hits(kPath), 1);
        QCOMPARE(CurrencyService::rates(), CurrencyService::builtInRates());
        QCOMPARE(CurrencyService::lastUpdated(), std::nullopt);
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("currency_rates_map")));
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("currency_timestamp")));
    }

    // Simulates starting with no saved rates and no reachable server: the fetch fails with the
    // offline warning, and the built-in yuan rate still converts 72.5 yuan to 10 dollars.
    void offlineStartUsesBuiltInYuanRate()
    {
        qputenv("BOOTHMARK_RATES_URL", unusedAddress().toUtf8());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Currency fetch failed \\(Offline Mode\\): ")));
        QCoro::waitFor(CurrencyService::loadSavedRates());
        QCoro::waitFor(CurrencyService::updateExchangeRates());
        QCOMPARE(CurrencyService::cnyRate(), 7.25);
        QCOMPARE(PricingInputs::toUsd(72.5, QStringLiteral("CNY"), CurrencyService::cnyRate()), 10.0);
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("currency_rates_map")));
    }

    // The endpoint is the configured base URL with the fixed rates path appended.
    void fetchesTheConfiguredAddress()
    {
        QVERIFY(CurrencyService::ratesEndpoint().endsWith(kPath));
        QVERIFY(CurrencyService::ratesEndpoint().startsWith(_server->baseUrl()));
    }
};

BOOTHMARK_TEST_MAIN(CurrencyServiceTest)
#include "currency_service_test.moc"
