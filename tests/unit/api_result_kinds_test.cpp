// Result kinds of the REST client for replies the reference service never
// sends (arrays where objects belong, plain text, error pages). A tiny real
// HTTP server on loopback answers each endpoint with a fixed reply.
#include "support/test_env.h"

#include "platform/memory_secret_backend.h"
#include "services/api_service.h"
#include "services/secure_store.h"
#include "support/local_http_fixture.h"

#include <QCoro/QCoroTask>

// Drives ApiService calls against a loopback HTTP fixture that answers each endpoint path with a
// fixed status and body. Each test checks which result kind a call turns that reply into: a map
// with status and message, a boolean, a list, a delivery flag or a raw string. init runs before
// every test function. It resets process state, keeps secrets in memory, starts a fresh fixture
// and points BOOTHMARK_SERVICE_URL at it, so no token or route carries over from an earlier row.
// Each test registers its route with reply before blocking on the coroutine through
// QCoro::waitFor. Tests that need a failed connection point the URL at loopback port 1 instead,
// and a counting auth-failure handler records how often the service reports a rejected token.
class ApiResultKindsTest : public QObject
{
    Q_OBJECT

private:
    // Deleted in cleanup and created anew in init, so routes and hit counts from one row never
    // reach the next.
    LocalHttpFixture *_http = nullptr;
    // Incremented only by the handler installed in init; authCheck and
    // loginAndLogoutNeverStartTheHandler compare it with the count they expect.
    int _authFailures = 0;

    // Prefixes the service path, so reply("login.php", 500, body) answers /api/boothmark/login.php
    // with status 500. The content type is always JSON, even for the HTML and plain-text bodies,
    // so only body parsing decides the result.
    void reply(const QString &endpoint, int status, const QByteArray &body)
    {
        _http->setRoute(QStringLiteral("/api/boothmark/") + endpoint,
                        LocalHttpFixture::Route{status, body, "application/json", 0});
    }

    // Puts a token in place directly instead of going through login, giving tests a logged-in
    // start that does not depend on any route.
    void holdToken(const QString &token)
    {
        QCoro::waitFor(ApiService::_setToken(token));
    }

private slots:
    void init()
    {
        TestEnv::resetProcessState();
        // Done after the reset so that token reads through SecureStore in the login and logout
        // tests see only what this test wrote.
        TestEnv::useMemorySecrets();
        _http = new LocalHttpFixture(this);
        // If the server cannot bind, init fails and QtTest does not run the test function that
        // follows.
        QVERIFY(_http->start());
        // The client takes its base URL from this variable. Tests that need an unreachable server
        // overwrite it later, and the next init sets it back.
        qputenv("BOOTHMARK_SERVICE_URL", _http->baseUrl().toUtf8());
        _authFailures = 0;
        // The handler only counts and returns at once, so the request that triggered it goes on to
        // produce its own result.
        ApiService::setAuthFailureHandler([this]() -> QCoro::Task<void> {
            ++_authFailures;
            co_return;
        });
    }

    void cleanup()
    {
        // Deleted explicitly even though it has a parent, so the server stops between test
        // functions rather than when the test object is destroyed.
        delete _http;
        _http = nullptr;
    }

    // Elapsed times up to 500 ms show "Calculating..." whatever the byte count. Above that, bytes
    // per second are divided by 1024. For example, 524288 bytes in 1000 ms gives 512.00 KB/s, and
    // 3145728 bytes in 2000 ms is 1572864 B/s, which gives 1.50 MB/s.
    void speedText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("first 500 ms") << qint64(10'000'000) << qint64(500) << "Calculating...";
        QTest::newRow("at start") << qint64(0) << qint64(0) << "Calculating...";
        QTest::newRow("512 KB/s") << qint64(524288) << qint64(1000) << "512.00 KB/s";
        QTest::newRow("1.5 MB/s") << qint64(1572864 * 2) << qint64(2000) << "1.50 MB/s";
        // 1048576 B/s is exactly 1024 KB/s and still prints in KB/s, so the switch to MB/s happens
        // only above 1 MiB/s.
        QTest::newRow("exactly 1 MiB/s stays KB/s") << qint64(1048576) << qint64(1000) << "1024.00 KB/s";
        // 1024 bytes / 0.501 s ≈ 2043.9 B/s ≈ 1.996 KB/s, which rounds to 2.00 with two decimals.
        QTest::newRow("just past 500 ms") << qint64(1024) << qint64(501) << "2.00 KB/s";
        QTest::newRow("nothing sent yet") << qint64(0) << qint64(600) << "0.00 KB/s";
    }
    void speedText()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(ApiService::uploadSpeedText(bytes, elapsedMs), text);
    }

    // Only a top-level JSON object counts as an envelope. Arrays, numbers and bare strings are
    // valid JSON but are rejected with "Unexpected server response".
    void envelope_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("resultStatus");
        QTest::addColumn<QString>("messagePrefix");
        QTest::newRow("object") << 200 << QByteArray("{\"status\":\"success\",\"role\":\"admin\"}") << "success" << "";
        QTest::newRow("array") << 200 << QByteArray("[{\"status\":\"success\"}]") << "error"
                               << "Unexpected server response";
        QTest::newRow("number") << 200 << QByteArray("42") << "error" << "Unexpected server response";
        QTest::newRow("text") << 200 << QByteArray("\"fine\"") << "error" << "Unexpected server response";
        // "1,2" is not a single JSON value, so it fails at parsing and gets the FormatException
        // prefix rather than the type-check message.
        QTest::newRow("two values") << 200 << QByteArray("1,2") << "error" << "FormatException";
        // A non-2xx status is still decoded, so the server's own message reaches the caller.
        QTest::newRow("error status decoded") << 500 << QByteArray("{\"status\":\"error\",\"message\":\"db down\"}")
                                              << "error" << "db down";
        QTest::newRow("html error page") << 502 << QByteArray("<html>Bad gateway</html>") << "error"
                                         << "FormatException";
    }
    void envelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, resultStatus);
        QFETCH(QString, messagePrefix);
        reply(QStringLiteral("get_profile.php"), status, body);
        const QVariantMap r = QCoro::waitFor(ApiService::getProfile(QStringLiteral("a@b.c")));
        QCOMPARE(r.value("status").toString(), resultStatus);
        const QString message = r.value("message").toString();
        // An empty prefix marks a success row, whose result must carry no message at all.
        if (messagePrefix.isEmpty())
            QVERIFY(message.isEmpty());
        else
            QVERIFY2(message.startsWith(messagePrefix), qPrintable(message));
    }

    // Only a non-empty message is required here, because the connection error text is not fixed.
    void envelopeWhenUnreachable()
    {
        qputenv("BOOTHMARK_SERVICE_URL", "http://127.0.0.1:1");
        const QVariantMap r = QCoro::waitFor(ApiService::verifyEmail(QStringLiteral("a@b.c"), QStringLiteral("1")));
        QCOMPARE(r.value("status").toString(), QStringLiteral("error"));
        QVERIFY(!r.value("message").toString().isEmpty());
    }

    // updateOrgNickname returns true only for an object whose status is the string "success". The
    // HTTP status is ignored, so 500 still gives true, while a JSON boolean true gives false.
    void boolean_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::newRow("success") << 200 << QByteArray("{\"status\":\"success\"}") << true;
        QTest::newRow("success on another status") << 500 << QByteArray("{\"status\":\"success\"}") << true;
        QTest::newRow("error") << 200 << QByteArray("{\"status\":\"error\"}") << false;
        QTest::newRow("array") << 200 << QByteArray("[{\"status\":\"success\"}]") << false;
        QTest::newRow("not json") << 200 << QByteArray("success") << false;
        QTest::newRow("boolean status") << 200 << QByteArray("{\"status\":true}") << false;
    }
    void boolean()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        reply(QStringLiteral("update_org.php"), status, body);
        QCOMPARE(QCoro::waitFor(ApiService::updateOrgNickname(QStringLiteral("Acme"), QStringLiteral("A"))), result);
    }

    // The whole list is discarded if any element is not an object, so the two-element row with a 3
    // gives 0, not 1. A non-200 status empties it even when the body is a valid array.
    void list_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("objects") << 200 << QByteArray("[{\"email\":\"a\"},{\"email\":\"b\"}]") << 2;
        QTest::newRow("empty array") << 200 << QByteArray("[]") << 0;
        QTest::newRow("one element not an object") << 200 << QByteArray("[{\"email\":\"a\"},3]") << 0;
        QTest::newRow("object instead of list") << 200 << QByteArray("{\"status\":\"error\"}") << 0;
        QTest::newRow("array on error status") << 403 << QByteArray("[{\"email\":\"a\"}]") << 0;
        QTest::newRow("not json") << 200 << QByteArray("oops") << 0;
    }
    void list()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        reply(QStringLiteral("get_users.php"), status, body);
        const QList<QVariantMap> users = QCoro::waitFor(ApiService::getAllUsers(QStringLiteral("a"), QStringLiteral("user")));
        QCOMPARE(users.size(), count);
        // The first element must be "a", which shows that order is kept from the reply.
        if (count > 0)
            QCOMPARE(users.first().value("email").toString(), QStringLiteral("a"));
    }

    // Delivery is lenient: a 200 reply counts as sent unless it is an object whose status is
    // "error". Plain text, null or missing status, and arrays all count, while a 500 fails even
    // with a success body.
    void sendMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("plain text") << 200 << QByteArray("OK") << true;
        QTest::newRow("success") << 200 << QByteArray("{\"status\":\"success\"}") << true;
        QTest::newRow("ok") << 200 << QByteArray("{\"status\":\"ok\"}") << true;
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"error\"}") << false;
        QTest::newRow("null status") << 200 << QByteArray("{\"status\":null}") << true;
        QTest::newRow("no status") << 200 << QByteArray("{\"id\":5}") << true;
        QTest::newRow("array") << 200 << QByteArray("[1]") << true;
        QTest::newRow("server error") << 500 << QByteArray("{\"status\":\"success\"}") << false;
    }
    void sendMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, delivered);
        reply(QStringLiteral("sync_chat.php"), status, body);
        QCOMPARE(QCoro::waitFor(ApiService::sendMessage("m1", "g1", "a@b.c", "A", "hi", "text")), delivered);
    }

    // A token is kept only when it is a JSON string; the numeric token row succeeds with no
    // message but stores nothing. Non-JSON replies echo the raw body after "Invalid Server
    // Response: ", and a 500 is rejected before its token is read.
    void login_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("success") << 200 << QByteArray("{\"status\":\"success\",\"token\":\"t1\"}") << "" << true;
        QTest::newRow("numeric token") << 200 << QByteArray("{\"status\":\"success\",\"token\":12}") << "" << false;
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"error\",\"message\":\"Wrong password\"}")
                                 << "Wrong password" << false;
        QTest::newRow("not json") << 200 << QByteArray("<b>Fatal</b>") << "Invalid Server Response: <b>Fatal</b>" << false;
        QTest::newRow("server error") << 500 << QByteArray("{\"status\":\"success\",\"token\":\"t\"}")
                                      << "Server Error: 500" << false;
    }
    void login()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, tokenStored);
        reply(QStringLiteral("login.php"), status, body);
        const QVariantMap r = QCoro::waitFor(ApiService::login("a@b.c", "pw", "test device"));
        QCOMPARE(r.value("message").toString(), message);
        // The in-memory state and the secure store must agree, so a stored token is checked in
        // both places.
        QCOMPARE(QCoro::waitFor(ApiService::hasToken()), tokenStored);
        QCOMPARE(QCoro::waitFor(SecureStore::readAuthToken()).has_value(), tokenStored);
    }

    void loginUnreachable()
    {
        qputenv("BOOTHMARK_SERVICE_URL", "http://127.0.0.1:1");
        const QVariantMap r = QCoro::waitFor(ApiService::login("a@b.c", "pw", "d"));
        QVERIFY(r.value("message").toString().startsWith(QStringLiteral("Connection Error: ")));
    }

    // The whole map is compared, so an offline check must return exactly {exists: false}, with no
    // status or message keys.
    void checkOrganizationOffline()
    {
        qputenv("BOOTHMARK_SERVICE_URL", "http://127.0.0.1:1");
        const QVariantMap r = QCoro::waitFor(ApiService::checkOrganization(QStringLiteral("Acme")));
        QCOMPARE(r, (QVariantMap{{"exists", false}}));
    }

    // Both a server error and an unparsable body must give the same fixed message.
    void factoryIntelFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("error status") << 500 << QByteArray("{\"access\":true}");
        QTest::newRow("not json") << 200 << QByteArray("nope");
    }
    void factoryIntelFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        reply(QStringLiteral("get_factory_intel.php"), status, body);
        const QVariantMap r = QCoro::waitFor(ApiService::getFactoryIntel(QStringLiteral("a@b.c")));
        QCOMPARE(r.value("message").toString(), QStringLiteral("Failed to connect to Intel Server"));
    }

    // The handler must fire only for a 401 while a token is held; a 403 or 500 with a token, or a
    // 401 without one, must leave it unused.
    void authCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("handlerCalls");
        QTest::newRow("401 with token") << 401 << true << 1;
        QTest::newRow("401 without token") << 401 << false << 0;
        QTest::newRow("403 with token") << 403 << true << 0;
        QTest::newRow("500 with token") << 500 << true << 0;
    }
    void authCheck()
    {
        QFETCH(int, status);
        QFETCH(bool, withToken);
        QFETCH(int, handlerCalls);
        if (withToken)
            holdToken(QStringLiteral("tok"));
        reply(QStringLiteral("update_org.php"), status, "{\"status\":\"error\",\"message\":\"Unauthorized\"}");
        // The operation still gives its own failure result.
        QCOMPARE(QCoro::waitFor(ApiService::updateOrgNickname("Acme", "A")), false);
        QCOMPARE(_authFailures, handlerCalls);
    }

    void tokenSurvivesRepeatedReads()
    {
        holdToken(QStringLiteral("tok"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QCoro::waitFor(ApiService::getToken()), std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(ApiService::cachedToken(), std::optional<QString>(QStringLiteral("tok")));
    }

    // login and logout must never call the handler, even on 401. Logout must still send exactly
    // one request and clear the token despite the rejection.
    void loginAndLogoutNeverStartTheHandler()
    {
        holdToken(QStringLiteral("tok"));
        reply(QStringLiteral("login.php"), 401, "{}");
        reply(QStringLiteral("logout.php"), 401, "{}");
        QCoro::waitFor(ApiService::login("a", "b", "c"));
        QCoro::waitFor(ApiService::logout());
        QCOMPARE(_authFailures, 0);
        QCOMPARE(_http->hits(QStringLiteral("/api/boothmark/logout.php")), 1);
        QCOMPARE(QCoro::waitFor(ApiService::hasToken()), false);
    }

    // With no token held, logout must not contact the server at all.
    void logoutWithoutTokenSendsNothing()
    {
        reply(QStringLiteral("logout.php"), 200, "{}");
        QCoro::waitFor(ApiService::logout());
        QCOMPARE(_http->hits(QStringLiteral("/api/boothmark/logout.php")), 0);
    }

    // Even when the request cannot connect, logout must clear the token both in ApiService and in
    // SecureStore.
    void logoutUnreachableStillClearsToken()
    {
        holdToken(QStringLiteral("tok"));
        qputenv("BOOTHMARK_SERVICE_URL", "http://127.0.0.1:1");
        QCoro::waitFor(ApiService::logout());
        QCOMPARE(QCoro::waitFor(ApiService::hasToken()), false);
        QVERIFY(!QCoro::waitFor(SecureStore::readAuthToken()).has_value());
    }

    // The delete request goes to update_profile.php, and the token is expected to survive a
    // refusal, so hasToken must equal the negated result.
    void deleteAccountClearsTokenOnSuccessOnly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::newRow("deleted") << QByteArray("{\"status\":\"success\"}") << true;
        QTest::newRow("refused") << QByteArray("{\"status\":\"error\"}") << false;
    }
    void deleteAccountClearsTokenOnSuccessOnly()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        holdToken(QStringLiteral("tok"));
        reply(QStringLiteral("update_profile.php"), 200, body);
        QCOMPARE(QCoro::waitFor(ApiService::deleteAccount(QStringLiteral("a@b.c"))), result);
        QCOMPARE(QCoro::waitFor(ApiService::hasToken()), !result);
    }

    // The raw body comes back even with status 500. On a connection failure the same call returns
    // a string starting with "Connection Error: ".
    void debugSyncProductGivesRawBody()
    {
        reply(QStringLiteral("sync_product.php"), 500, "internal trouble");
        QCOMPARE(QCoro::waitFor(ApiService::debugSyncProduct(QVariantMap{{"uuid", "u1"}})),
                 QStringLiteral("internal trouble"));
        qputenv("BOOTHMARK_SERVICE_URL", "http://127.0.0.1:1");
        QVERIFY(QCoro::waitFor(ApiService::debugSyncProduct(QVariantMap{{"uuid", "u1"}}))
                    .startsWith(QStringLiteral("Connection Error: ")));
    }
};

BOOTHMARK_TEST_MAIN(ApiResultKindsTest)
#include "api_result_kinds_test.moc"
