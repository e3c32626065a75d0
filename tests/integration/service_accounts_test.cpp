// The reference service's accounts over HTTP: registration, codes, sign-in,
// tokens, password reset and the handling of bad input.

#include "support/test_env.h"
#include "support/test_service.h"

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace ServiceReplies;

namespace {

using Fields = QList<QPair<QString, QString>>;

} // namespace

class ServiceAccountsTest : public QObject
{
    Q_OBJECT

private:
    // One service shared by every test in this class, so each test uses addresses of its own.
    TestService service;

    // Posts the login form directly and returns the HTTP status together with the raw body.
    QPair<int, QByteArray> loginReply(const QString &email, const QString &password)
    {
        return service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email},
                                                             {QStringLiteral("password"), password},
                                                             {QStringLiteral("device_info"), QStringLiteral("Windows PC: test")}});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(service.start()); }

    void accountLifeCycle()
    {
        const QString email = QStringLiteral("life@example.com");
        // The address is sent padded and in mixed case. The code is then looked up for the
        // lower-case address, so registration must trim the address and lower its case.
        auto reply = service.postForm(QStringLiteral("register.php"), {{QStringLiteral("email"), QStringLiteral("  Life@Example.COM ")},
                                                                      {QStringLiteral("password"), QStringLiteral("secret-1")},
                                                                      {QStringLiteral("org_name"), QString()},
                                                                      {QStringLiteral("security_question"), QString()},
                                                                      {QStringLiteral("security_answer"), QString()}});
        QCOMPARE(reply.first, 200);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        const QString code = service.lastCode(email);
        // Codes from this service have four characters.
        QCOMPARE(code.size(), 4);

        // Not verified yet: the right password learns so, a wrong one does not.
        reply = loginReply(email, QStringLiteral("secret-1"));
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        QVERIFY(messageOf(reply).contains(QStringLiteral("not verified")));
        QVERIFY(!messageOf(loginReply(email, QStringLiteral("wrong"))).contains(QStringLiteral("not verified")));

        // Chooses a code that must differ from the real one: 0001 when the real code is 0000,
        // otherwise 0000.
        const QString wrongCode = code == QLatin1String("0000") ? QStringLiteral("0001") : QStringLiteral("0000");
        reply = service.postForm(QStringLiteral("verify_email.php"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), wrongCode}});
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        reply = service.postForm(QStringLiteral("verify_email.php"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        // Single use.
        reply = service.postForm(QStringLiteral("verify_email.php"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
        QCOMPARE(statusOf(reply), QStringLiteral("error"));

        reply = loginReply(email, QStringLiteral("secret-1"));
        const QJsonObject login = obj(reply.second);
        QCOMPARE(login.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        const QString token = login.value(QStringLiteral("token")).toString();
        // Session tokens are 64 characters long. The made-up tokens in endpointsNeedAToken use the
        // same length.
        QCOMPARE(token.size(), 64);
        // With no organisation given, the account is placed in Independent with the user role.
        QCOMPARE(login.value(QStringLiteral("org")).toString(), QStringLiteral("Independent"));
        QCOMPARE(login.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        QVERIFY(login.contains(QStringLiteral("display_name")));
        // The login reply must not carry the SMTP password.
        QVERIFY(!login.contains(QStringLiteral("smtp_pass")));

        reply = service.postForm(QStringLiteral("get_profile.php"), {{QStringLiteral("email"), email}}, token);
        QCOMPARE(reply.first, 200);
        const QJsonObject profile = obj(reply.second);
        QCOMPARE(profile.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QCOMPARE(profile.value(QStringLiteral("org_name")).toString(), QStringLiteral("Independent"));
        // analytics_opt_out must be a JSON number, not a string or a boolean, and it starts at 0.
        QVERIFY(profile.value(QStringLiteral("analytics_opt_out")).isDouble());
        QCOMPARE(profile.value(QStringLiteral("analytics_opt_out")).toInt(), 0);
        // Each listed key must be present, whatever its value. The key itself is the failure
        // message.
        for (const char *key : {"role", "display_name", "profile_photo", "webhook_url", "opt_out_locked_until"})
            QVERIFY2(profile.contains(QLatin1String(key)), key);

        // After logout, the same token gets 401 with an error status.
        reply = service.postForm(QStringLiteral("logout.php"), {{QStringLiteral("device_token"), QString()}}, token);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        reply = service.postForm(QStringLiteral("get_profile.php"), {{QStringLiteral("email"), email}}, token);
        QCOMPARE(reply.first, 401);
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
    }

    void signInRefusalsDoNotTellWhich()
    {
        QVERIFY(service.createVerifiedUser(QStringLiteral("which@example.com"), QStringLiteral("right")));
        const QString unknown = messageOf(loginReply(QStringLiteral("nobody@example.com"), QStringLiteral("right")));
        const QString wrong = messageOf(loginReply(QStringLiteral("which@example.com"), QStringLiteral("wrong")));
        QVERIFY(!unknown.isEmpty());
        // An unknown address and a wrong password must give the same non-empty message.
        QCOMPARE(unknown, wrong);
    }

    void repeatedFailuresLockSignIn()
    {
        QVERIFY(service.createVerifiedUser(QStringLiteral("locked@example.com"), QStringLiteral("right")));
        // Five wrong passwords in a row make the next sign-in fail even with the right password,
        // with a message about too many attempts.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(statusOf(loginReply(QStringLiteral("locked@example.com"), QStringLiteral("wrong"))), QStringLiteral("error"));
        const auto reply = loginReply(QStringLiteral("locked@example.com"), QStringLiteral("right"));
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        QVERIFY(messageOf(reply).contains(QStringLiteral("Too many")));
        // Other accounts are not affected.
        QVERIFY(service.createVerifiedUser(QStringLiteral("free@example.com"), QStringLiteral("right")));
        // service.login gives an empty string on failure, so a non-empty token means the sign-in
        // worked.
        QVERIFY(!service.login(QStringLiteral("free@example.com"), QStringLiteral("right")).isEmpty());
    }

    void fiveWrongCodesVoidTheCode()
    {
        const QString email = QStringLiteral("tries@example.com");
        QCOMPARE(statusOf(service.postForm(QStringLiteral("register.php"),
                                           {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("pw")}})),
                 QStringLiteral("success"));
        const QString code = service.lastCode(email);
        // Same choice as in accountLifeCycle: 2222 when the real code is 1111, otherwise 1111.
        const QString wrongCode = code == QLatin1String("1111") ? QStringLiteral("2222") : QStringLiteral("1111");
        // Five wrong tries void the code, so the real code is refused afterwards.
        for (int i = 0; i < 5; ++i)
            service.postForm(QStringLiteral("verify_email.php"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), wrongCode}});
        QCOMPARE(statusOf(service.postForm(QStringLiteral("verify_email.php"),
                                           {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}})),
                 QStringLiteral("error"));
        // Signing in with the right password sends a fresh code.
        QVERIFY(messageOf(loginReply(email, QStringLiteral("pw"))).contains(QStringLiteral("not verified")));
        // The code just sent replaces the voided one and must verify the account.
        const QString fresh = service.lastCode(email);
        QCOMPARE(statusOf(service.postForm(QStringLiteral("verify_email.php"),
                                           {{QStringLiteral("email"), email}, {QStringLiteral("code"), fresh}})),
                 QStringLiteral("success"));
        QVERIFY(!service.login(email, QStringLiteral("pw")).isEmpty());
    }

    void passwordReset()
    {
        const QString email = QStringLiteral("reset@example.com");
        QVERIFY(service.createVerifiedUser(email, QStringLiteral("old-pass")));
        const QString oldToken = service.login(email, QStringLiteral("old-pass"));
        QVERIFY(!oldToken.isEmpty());

        // Unknown addresses get the same answer and no code.
        auto reply = service.postForm(QStringLiteral("password_reset.php"),
                                      {{QStringLiteral("action"), QStringLiteral("request")}, {QStringLiteral("email"), QStringLiteral("ghost@example.com")}});
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        // No reset code is recorded for the unknown address.
        QVERIFY(service.lastCode(QStringLiteral("ghost@example.com"), QStringLiteral("reset")).isEmpty());

        reply = service.postForm(QStringLiteral("password_reset.php"),
                                 {{QStringLiteral("action"), QStringLiteral("request")}, {QStringLiteral("email"), email}});
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        const QString code = service.lastCode(email, QStringLiteral("reset"));
        QCOMPARE(code.size(), 4);
        // 4321 when the real code is 1234, otherwise 1234, so the first finalize always fails.
        const QString wrongCode = code == QLatin1String("1234") ? QStringLiteral("4321") : QStringLiteral("1234");
        const auto finalize = [&](const QString &c) {
            return service.postForm(QStringLiteral("password_reset.php"), {{QStringLiteral("action"), QStringLiteral("finalize")},
                                                                          {QStringLiteral("email"), email},
                                                                          {QStringLiteral("token"), c},
                                                                          {QStringLiteral("password"), QStringLiteral("new-pass")}});
        };
        QCOMPARE(statusOf(finalize(wrongCode)), QStringLiteral("error"));
        QCOMPARE(statusOf(finalize(code)), QStringLiteral("success"));
        // A reset code that has been used cannot be used again.
        QCOMPARE(statusOf(finalize(code)), QStringLiteral("error"));

        // The old password stops working and the new one works.
        QVERIFY(service.login(email, QStringLiteral("old-pass")).isEmpty());
        QVERIFY(!service.login(email, QStringLiteral("new-pass")).isEmpty());
        // The reset signs out every device.
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {}, oldToken).first, 401);
    }

    void endpointsNeedAToken_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("token");
        // Eighteen endpoints, each tried with no token and with 64 'a' characters, a real token's
        // length that matches no session: 36 rows in all.
        for (const char *endpoint : {"get_profile.php", "update_profile.php", "sync_product.php", "get_user_products.php",
                                     "get_all_products.php", "delete_product.php", "get_users.php", "update_user.php",
                                     "update_settings.php", "update_smtp.php", "change_org.php", "update_org.php",
                                     "auto_invite.php", "invite_friend.php", "get_factory_intel.php", "upload_media.php",
                                     "upload_profile_photo.php", "logout.php"}) {
            QTest::addRow("%s without token", endpoint) << QString::fromLatin1(endpoint) << QString();
            QTest::addRow("%s with a made-up token", endpoint) << QString::fromLatin1(endpoint) << QString(64, QLatin1Char('a'));
        }
    }

    void endpointsNeedAToken()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, token);
        // The body carries an address and an owner role, so the token is the only reason left for
        // the refusal.
        const auto reply = service.postForm(endpoint, {{QStringLiteral("email"), QStringLiteral("life@example.com")},
                                                      {QStringLiteral("role"), QStringLiteral("owner")}}, token);
        QCOMPARE(reply.first, 401);
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
    }

    void tokenExpiryGives401()
    {
        // A second service, separate from the shared one, started with a two-second token
        // lifetime.
        TestService shortLived;
        QVERIFY(shortLived.start({QStringLiteral("--token-ttl"), QStringLiteral("2")}));
        QVERIFY(shortLived.createVerifiedUser(QStringLiteral("brief@example.com"), QStringLiteral("pw")));
        const QString token = shortLived.login(QStringLiteral("brief@example.com"), QStringLiteral("pw"));
        QVERIFY(!token.isEmpty());
        QCOMPARE(shortLived.postForm(QStringLiteral("get_profile.php"), {}, token).first, 200);
        // Sleeps past the two-second lifetime with half a second to spare.
        QThread::msleep(2500);
        QCOMPARE(shortLived.postForm(QStringLiteral("get_profile.php"), {}, token).first, 401);
    }

    void dataSurvivesARestart()
    {
        QVERIFY(service.createVerifiedUser(QStringLiteral("durable@example.com"), QStringLiteral("pw")));
        const QString token = service.login(QStringLiteral("durable@example.com"), QStringLiteral("pw"));
        service.stop();
        QVERIFY(!service.isRunning());
        // With the service stopped no HTTP reply comes back, and postForm reports that as status
        // 0.
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {}, token).first, 0);
        QVERIFY(service.restart());
        // The token issued before the restart still works, so accounts and sessions are kept
        // across it.
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {}, token).first, 200);
    }

    void badInputGetsAnErrorNotACrash_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("httpStatus");
        const QByteArray form = "application/x-www-form-urlencoded";
        const QByteArray json = "application/json";
        QTest::newRow("register without fields") << "register.php" << QByteArray() << form << 200;
        QTest::newRow("register with a bad address") << "register.php" << QByteArray("email=not-an-address&password=x") << form << 200;
        // %0A is a percent-encoded line feed inside the address.
        QTest::newRow("register with a control character") << "register.php" << QByteArray("email=a%0Ab@example.com&password=x") << form << 200;
        QTest::newRow("reset with an unknown action") << "password_reset.php" << QByteArray("action=explode&email=a@b.cd") << form << 200;
        QTest::newRow("verify without code") << "verify_email.php" << QByteArray("email=life@example.com") << form << 200;
        // login.php is sent JSON instead of a form.
        QTest::newRow("login with JSON") << "login.php" << QByteArray("{\"username\": 1}") << json << 200;
        // The percent escapes are incomplete or not hexadecimal, so form decoding must fail
        // without bringing the service down.
        QTest::newRow("malformed percent escapes") << "login.php" << QByteArray("username=%zz%&password=%") << form << 200;
        QTest::newRow("unknown endpoint") << "sync_everything.php" << QByteArray() << form << 404;
        QTest::newRow("chat is not served here") << "sync_chat.php" << QByteArray("action=send") << form << 404;
        // A 3 MiB body must be refused with 413.
        QTest::newRow("oversized form") << "login.php" << QByteArray(3 * 1024 * 1024, 'a') << form << 413;
    }

    void badInputGetsAnErrorNotACrash()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, httpStatus);
        const QString url = service.baseUrl() + QStringLiteral("/api/boothmark/") + endpoint;
        HttpClient::Headers headers{{"Content-Type", contentType}};
        // Posts the raw bytes with the row's content type instead of going through postForm, with
        // a 30-second timeout.
        const HttpResponse reply = QCoro::waitFor(HttpClient::post(QUrl(url), body, headers, 30000));
        // The request itself must get through. If it does not, the transport error is printed.
        QVERIFY2(reply.transportOk(), qPrintable(reply.error));
        QCOMPARE(reply.status, httpStatus);
        QCOMPARE(obj(reply.body).value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        // The service must still be running after each bad request.
        QVERIFY(service.isRunning());
    }

    void authenticatedBadInput_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("httpStatus");
        const QByteArray form = "application/x-www-form-urlencoded";
        const QByteArray json = "application/json";
        // Malformed product JSON gets 400, while most form refusals keep HTTP 200 and put the
        // error in the status field.
        QTest::newRow("product: invalid JSON") << "sync_product.php" << QByteArray("{\"uuid\": ") << json << 400;
        QTest::newRow("product: array") << "sync_product.php" << QByteArray("[1, 2]") << json << 400;
        QTest::newRow("product: no uuid") << "sync_product.php" << QByteArray("{\"name\": \"x\"}") << json << 400;
        QTest::newRow("product: numeric uuid") << "sync_product.php" << QByteArray("{\"uuid\": 5}") << json << 400;
        QTest::newRow("product: object value") << "sync_product.php" << QByteArray("{\"uuid\": \"u\", \"price\": {}}") << json << 400;
        QTest::newRow("profile: unknown action") << "update_profile.php" << QByteArray("action=fly") << form << 200;
        QTest::newRow("profile: empty name") << "update_profile.php" << QByteArray("action=update_name&name=%20") << form << 200;
        QTest::newRow("settings: bad flag") << "update_settings.php" << QByteArray("opt_out=maybe") << form << 200;
        QTest::newRow("smtp: bad port") << "update_smtp.php" << QByteArray("host=h&port=eighty") << form << 200;
        QTest::newRow("user: unknown action") << "update_user.php" << QByteArray("target_email=x@y.zz&action=crown") << form << 200;
        QTest::newRow("org: no name") << "change_org.php" << QByteArray() << form << 200;
        // A non-multipart upload gets 400 as well.
        QTest::newRow("upload: not multipart") << "upload_media.php" << QByteArray("path=uploads/a") << form << 400;
    }

    void authenticatedBadInput()
    {
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, httpStatus);
        // Static, so the account is made and signed in only on the first data row, and every later
        // row reuses its token.
        static QString token;
        if (token.isEmpty()) {
            QVERIFY(service.createVerifiedUser(QStringLiteral("typo@example.com"), QStringLiteral("pw")));
            token = service.login(QStringLiteral("typo@example.com"), QStringLiteral("pw"));
        }
        const QString url = service.baseUrl() + QStringLiteral("/api/boothmark/") + endpoint;
        HttpClient::Headers headers{{"Content-Type", contentType}, {"X-Auth-Token", token.toUtf8()}};
        const HttpResponse reply = QCoro::waitFor(HttpClient::post(QUrl(url), body, headers, 30000));
        QVERIFY2(reply.transportOk(), qPrintable(reply.error));
        QCOMPARE(reply.status, httpStatus);
        QCOMPARE(obj(reply.body).value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        // Nothing was written by the refused product pushes.
        const auto products = service.postForm(QStringLiteral("get_user_products.php"), {}, token);
        // The reply is a JSON array that must stay empty after every row, including rows that do
        // not touch products.
        QCOMPARE(QJsonDocument::fromJson(products.second).array().size(), 0);
    }
};

BOOTHMARK_TEST_MAIN(ServiceAccountsTest)
#include "service_accounts_test.moc"
