/*
 * Drives the SessionManager singleton against a local HTTP fixture and an in-memory secret
 * backend, then checks its fields, the preference store, the stored secrets and the fixture's hit
 * counts. Each test seeds preferences or secrets, awaits a session coroutine with QCoro::waitFor,
 * then compares state. Tests that read profile fields call loadSession first, so the manager
 * reflects the seeded preferences. Service calls reach the fixture because init points
 * BOOTHMARK_SERVICE_URL at it.
 */
#include "support/local_http_fixture.h"
#include "support/test_env.h"

#include "platform/memory_secret_backend.h"
#include "platform/preference_store.h"
#include "services/api_service.h"
#include "services/secure_store.h"
#include "services/session_manager.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>

class SessionManagerTest : public QObject
{
    Q_OBJECT
    MemorySecretBackend *_secrets = nullptr;
    // Both pointers are reassigned in init before every test; _secrets exposes the backend's
    // values map so tests can plant a token or read back a stored password.
    LocalHttpFixture *_http = nullptr;

    PreferenceStore &prefs() { return PreferenceStore::instance(); }

private slots:
    // Qt Test calls init before every test function, so each one starts from a fresh home and
    // reset process state; the environment variable is taken from the running fixture's base URL
    // so that service requests go to it.
    void init()
    {
        TestEnv::freshHome();
        TestEnv::resetProcessState();
        _secrets = TestEnv::useMemorySecrets();
        _http = new LocalHttpFixture(this);
        // If the fixture cannot start, the test fails here, before any request is attempted.
        QVERIFY(_http->start());
        qputenv("BOOTHMARK_SERVICE_URL", _http->baseUrl().toUtf8());
    }

    // Runs after every test; deleting the fixture means the next init builds a new one, so routes
    // and hit counts from one test do not carry into the next.
    void cleanup() { delete _http; }

    // The rows separate a null storedName (key never written) from an empty one (key written as an
    // empty string); both must fall back to the e-mail rule.
    void defaultsAndDisplayNameRule_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name absent: part before @") << "jane.doe@acme.com" << QString() << "jane.doe";
        QTest::newRow("empty stored name counts as absent") << "jo@x.io" << "" << "jo";
        QTest::newRow("no at sign: whole e-mail") << "localuser" << QString() << "localuser";
        QTest::newRow("stored name wins") << "jo@x.io" << "Jo Buyer" << "Jo Buyer";
        QTest::newRow("nobody signed in") << "" << QString() << "";
    }
    void defaultsAndDisplayNameRule()
    {
        QFETCH(QString, email);
        QFETCH(QString, storedName);
        QFETCH(QString, expected);
        // An empty email leaves user_email unset; this is the nobody-signed-in row, which expects
        // an empty display name.
        if (!email.isEmpty())
            prefs().setString(QStringLiteral("user_email"), email);
        // isNull is used rather than isEmpty, so the empty-string row really stores an empty
        // display_name.
        if (!storedName.isNull())
            prefs().setString(QStringLiteral("display_name"), storedName);
        SessionManager &s = SessionManager::instance();
        QSignalSpy changed(&s, &SessionManager::changed);
        QCoro::waitFor(s.loadSession());
        // loadSession must emit changed exactly once per load.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.displayName, expected);
        // With no role, grandma_mode or analytics_opt_out stored, the defaults are user, on and
        // off.
        QCOMPARE(s.role, QStringLiteral("user"));
        QCOMPARE(s.grandmaMode, true);
        QCOMPARE(s.analyticsOptOut, false);
        QVERIFY(!s.isAdmin());
    }

    // user and Owner are included to show that only the three exact lowercase names count, because
    // the match is case-sensitive.
    void isAdminForTheThreeAdministratorRoles()
    {
        for (const QString &role : {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("subadmin"),
                                    QStringLiteral("user"), QStringLiteral("Owner")}) {
            // isAdmin is checked straight after updateSetting, so the new role must already be
            // loaded without a separate loadSession.
            QCoro::waitFor(SessionManager::instance().updateSetting(QStringLiteral("user_role"), role));
            QCOMPARE(SessionManager::instance().isAdmin(), role == QLatin1String("owner") || role == QLatin1String("admin")
                                                               || role == QLatin1String("subadmin"));
        }
    }

    // With no stored token, clearSession must not call logout; it removes account keys and keeps
    // device keys.
    void clearSessionKeepsDeviceKeysAndMakesNoRequestWithoutToken()
    {
        // Every key gets the same value, because the test only checks whether each key survives
        // clearSession.
        for (const char *k : {"user_email", "user_role", "display_name", "org_name", "profile_photo", "webhook_url",
                              "opt_out_locked_until", "display_email", "smtp_host", "saved_email", "app_locale"})
            prefs().setString(QString::fromLatin1(k), QStringLiteral("x@y.z"));
        prefs().setBool(QStringLiteral("analytics_opt_out"), true);
        prefs().setBool(QStringLiteral("remember_me"), true);
        prefs().setBool(QStringLiteral("grandma_mode"), false);
        SessionManager &s = SessionManager::instance();
        // Loading first makes grandmaMode false, so the later check shows that clearing does not
        // reset it to its true default.
        QCoro::waitFor(s.loadSession());
        QCOMPARE(s.grandmaMode, false);

        QSignalSpy changed(&s, &SessionManager::changed);
        QCoro::waitFor(s.clearSession());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(_http->hits(QStringLiteral("/api/boothmark/logout.php")), 0);
        // Account-specific keys must be gone, including the analytics opt-out and its lock.
        for (const char *k : {"user_email", "user_role", "display_name", "org_name", "profile_photo", "webhook_url",
                              "analytics_opt_out", "opt_out_locked_until"})
            QVERIFY2(!prefs().contains(QString::fromLatin1(k)), k);
        // Device-level preferences survive, grandma_mode among them, which is why the in-memory
        // flag stays false.
        for (const char *k : {"grandma_mode", "display_email", "smtp_host", "saved_email", "remember_me", "app_locale"})
            QVERIFY2(prefs().contains(QString::fromLatin1(k)), k);
        QCOMPARE(s.email, QString());
        QCOMPARE(s.role, QStringLiteral("user"));
        QCOMPARE(s.grandmaMode, false);
    }

    // With a token in the secret backend, clearSession calls logout once and removes the token.
    void clearSessionWithTokenLogsOutOnTheService()
    {
        _http->setRoute(QStringLiteral("/api/boothmark/logout.php"), {200, R"({"status":"success"})", "application/json", 0});
        _secrets->values.insert(QStringLiteral("bm_auth_token"), QStringLiteral("tok"));
        QCoro::waitFor(SessionManager::instance().clearSession());
        QCOMPARE(_http->hits(QStringLiteral("/api/boothmark/logout.php")), 1);
        QVERIFY(!_secrets->values.contains(QStringLiteral("bm_auth_token")));
        // hasToken is itself a coroutine, so it is awaited too.
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
    }

    // Only the JSON number 1 turns the analytics opt-out on; the string "1" and the boolean true
    // do not.
    void profileRefresh_data()
    {
        QTest::addColumn<QByteArray>("optOutJson");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number 1 opts out") << QByteArray("1") << true;
        QTest::newRow("text 1 does not") << QByteArray("\"1\"") << false;
        QTest::newRow("true does not") << QByteArray("true") << false;
        QTest::newRow("0") << QByteArray("0") << false;
    }
    void profileRefresh()
    {
        QFETCH(QByteArray, optOutJson);
        QFETCH(bool, expected);
        // The optOutJson text is spliced in raw, so the number row ends the body with
        // "analytics_opt_out":1}. profile_photo and webhook_url are left out of the reply.
        _http->setRoute(QStringLiteral("/api/boothmark/get_profile.php"),
                        {200,
                         R"({"status":"success","role":"admin","display_name":"Ann","org_name":"Acme",)"
                         R"("smtp_host":"smtp.acme.com","smtp_port":587,"smtp_pass":"s3cret","analytics_opt_out":)"
                             + optOutJson + "}",
                         "application/json", 0});
        prefs().setString(QStringLiteral("user_email"), QStringLiteral("ann@acme.com"));
        // A stale webhook_url is stored so the test can show that a field missing from the reply
        // gets cleared.
        prefs().setString(QStringLiteral("webhook_url"), QStringLiteral("https://old"));
        SessionManager &s = SessionManager::instance();
        QCoro::waitFor(s.loadSession());
        QCoro::waitFor(s.refreshProfileFromServer());
        QCOMPARE(s.role, QStringLiteral("admin"));
        QCOMPARE(s.displayName, QStringLiteral("Ann"));
        QCOMPARE(s.orgName, QStringLiteral("Acme"));
        QCOMPARE(s.profilePhoto, QString());
        QCOMPARE(s.webhookUrl, QString()); // absent in the reply: cleared
        QCOMPARE(s.analyticsOptOut, expected);
        // The numeric smtp_port 587 comes back from the preferences as the string 587.
        QCOMPARE(prefs().getString(QStringLiteral("smtp_port")), QStringLiteral("587"));
        // smtp_pass is checked in the secret backend under bm_smtp_pass.
        QCOMPARE(_secrets->values.value(QStringLiteral("bm_smtp_pass")), QStringLiteral("s3cret"));
    }

    // A reply with status error must leave the role as owner, both in the manager and in the
    // stored preference.
    void failedProfileRefreshLeavesSessionUnchanged()
    {
        _http->setRoute(QStringLiteral("/api/boothmark/get_profile.php"),
                        {200, R"({"status":"error","message":"nope"})", "application/json", 0});
        prefs().setString(QStringLiteral("user_email"), QStringLiteral("ann@acme.com"));
        prefs().setString(QStringLiteral("user_role"), QStringLiteral("owner"));
        QCoro::waitFor(SessionManager::instance().loadSession());
        QCoro::waitFor(SessionManager::instance().refreshProfileFromServer());
        QCOMPARE(SessionManager::instance().role, QStringLiteral("owner"));
        QCOMPARE(prefs().getString(QStringLiteral("user_role")), QStringLiteral("owner"));
    }

    // updateSetting picks the setter from the variant type: bool, double and int values are
    // stored, while a QStringList is not written at all.
    void updateSettingWritesByTypeAndReloads()
    {
        SessionManager &s = SessionManager::instance();
        QCoro::waitFor(s.updateSetting(QStringLiteral("grandma_mode"), false));
        QCOMPARE(s.grandmaMode, false);
        QCoro::waitFor(s.updateSetting(QStringLiteral("default_markup"), 12.5));
        QCOMPARE(prefs().getDouble(QStringLiteral("default_markup")), 12.5);
        QCoro::waitFor(s.updateSetting(QStringLiteral("count"), 3));
        QCOMPARE(prefs().getInt(QStringLiteral("count")), 3);
        QCoro::waitFor(s.updateSetting(QStringLiteral("ignored"), QVariant(QStringList{QStringLiteral("a")})));
        QVERIFY(!prefs().contains(QStringLiteral("ignored")));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
BOOTHMARK_TEST_MAIN(SessionManagerTest)
#include "session_manager_test.moc"
