// The REST client's operations against the reference service on loopback.
#include "support/test_env.h"
#include "support/test_service.h"

#include "platform/app_paths.h"
#include "services/api_service.h"
#include "services/secure_store.h"

#include <QCoro/QCoroTask>
#include <QFile>

namespace {
// The password shared by the accounts made in these tests. signIn uses it unless it is given
// another one.
const QString kPassword = QStringLiteral("pass-word-1");

// Reads the status string from an operation's result map. A missing key gives an empty string.
QString statusOf(const QVariantMap &m)
{
    return m.value(QStringLiteral("status")).toString();
}
} // namespace

class ApiServiceTest : public QObject
{
    Q_OBJECT

private:
    // One reference service for the whole test case, started once in initTestCase, so each test
    // signs up its own address.
    TestService _svc;
    // Counts the calls to the handler installed in init and goes back to zero before each test.
    int _authFailures = 0;

    // Signs in through ApiService and fails the current test unless the status is success.
    void signIn(const QString &email, const QString &password = kPassword)
    {
        const QVariantMap r = QCoro::waitFor(ApiService::login(email, password, QStringLiteral("Test PC")));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
    }

    // The token ApiService holds now, or an empty string when it holds none.
    QString heldToken() { return QCoro::waitFor(ApiService::getToken()).value_or(QString()); }

private slots:
    void initTestCase() { QVERIFY(_svc.start()); }

    // Runs before each test: it clears process state, keeps secrets in memory, points the client
    // at the running service through the environment and installs a handler that only counts.
    void init()
    {
        TestEnv::resetProcessState();
        TestEnv::useMemorySecrets();
        qputenv("BOOTHMARK_SERVICE_URL", _svc.baseUrl().toUtf8());
        _authFailures = 0;
        // The handler neither signs out nor clears the token, so a test can see how often the
        // client calls it.
        ApiService::setAuthFailureHandler([this]() -> QCoro::Task<void> {
            ++_authFailures;
            co_return;
        });
    }

    void registerVerifyLoginAndProfile()
    {
        const QString email = QStringLiteral("owner@north.test");
        QVariantMap r = QCoro::waitFor(ApiService::registerUser(email, QStringLiteral("North Ltd"), kPassword,
                                                                QStringLiteral("Blue"), QStringLiteral("Colour?")));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        // A fixed wrong code must be refused with a non-empty message, and then the service's real
        // code must be accepted.
        r = QCoro::waitFor(ApiService::verifyEmail(email, QStringLiteral("000000")));
        QCOMPARE(statusOf(r), QStringLiteral("error"));
        QVERIFY(!r.value("message").toString().isEmpty());
        r = QCoro::waitFor(ApiService::verifyEmail(email, _svc.lastCode(email)));
        QCOMPARE(statusOf(r), QStringLiteral("success"));

        // A failed login must leave no token behind.
        r = QCoro::waitFor(ApiService::login(email, QStringLiteral("wrong"), QStringLiteral("Test PC")));
        QCOMPARE(statusOf(r), QStringLiteral("error"));
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));

        r = QCoro::waitFor(ApiService::login(email, kPassword, QStringLiteral("Test PC")));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        QCOMPARE(r.value("role").toString(), QStringLiteral("owner"));
        // A successful login must store the returned token in the secure store.
        QCOMPARE(QCoro::waitFor(SecureStore::readAuthToken()), std::optional<QString>(r.value("token").toString()));

        QVERIFY(QCoro::waitFor(ApiService::updateProfile(email, QStringLiteral("Nora North"))));
        r = QCoro::waitFor(ApiService::getProfile(email));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        QCOMPARE(r.value("display_name").toString(), QStringLiteral("Nora North"));
        QCOMPARE(r.value("org_name").toString(), QStringLiteral("North Ltd"));

        r = QCoro::waitFor(ApiService::checkOrganization(QStringLiteral("North Ltd")));
        QCOMPARE(r.value("exists").toBool(), true);
        QCOMPARE(r.value("question").toString(), QStringLiteral("Colour?"));
        r = QCoro::waitFor(ApiService::checkOrganization(QStringLiteral("Nobody Here")));
        QCOMPARE(r.value("exists").toBool(), false);

        QVERIFY(QCoro::waitFor(ApiService::updateOrgNickname(QStringLiteral("North Ltd"), QStringLiteral("NL"))));
        QVERIFY(QCoro::waitFor(ApiService::updateOrgSecurity(QStringLiteral("Green"), QStringLiteral("North Ltd"),
                                                             QStringLiteral("Colour now?"))));
        // The webhook and SMTP settings are checked by reading the profile back.
        r = QCoro::waitFor(ApiService::saveSettings(email, QStringLiteral("https://hooks.test/x"), true));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        QCoro::waitFor(ApiService::saveSmtpSettings(email, "smtp.test", "587", "me", "pw"));
        r = QCoro::waitFor(ApiService::getProfile(email));
        QCOMPARE(r.value("webhook_url").toString(), QStringLiteral("https://hooks.test/x"));
        QCOMPARE(r.value("smtp_host").toString(), QStringLiteral("smtp.test"));

        const QList<QVariantMap> users = QCoro::waitFor(ApiService::getAllUsers(email, QStringLiteral("owner")));
        QVERIFY(!users.isEmpty());
        // None of the authenticated calls above may reach the handler.
        QCOMPARE(_authFailures, 0);
    }

    void passwordResetTrimsAndLowersEmail()
    {
        const QString email = QStringLiteral("reset@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        // The address is sent padded and in mixed case, and the code with spaces around it. The
        // reset must still reach the lower-case account and the new password must work.
        QVariantMap r = QCoro::waitFor(ApiService::requestPasswordReset(QStringLiteral("  Reset@SOLO.test ")));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        const QString code = _svc.lastCode(email, QStringLiteral("reset"));
        QVERIFY(!code.isEmpty());
        r = QCoro::waitFor(ApiService::finalizePasswordReset(QStringLiteral(" RESET@solo.test"), QStringLiteral("new-pass-2"),
                                                             QStringLiteral(" ") + code + QStringLiteral(" ")));
        QCOMPARE(statusOf(r), QStringLiteral("success"));
        signIn(email, QStringLiteral("new-pass-2"));
    }

    void profilePhotoUpload()
    {
        const QString email = QStringLiteral("photo@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        signIn(email);
        // The file name holds a space and quotes. The 5000 written bytes must come back unchanged
        // from the returned URL.
        const QString path = AppPaths::documentsDir() + QStringLiteral("/me \"1\".png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'p'));
        f.close();
        const std::optional<QString> url = QCoro::waitFor(ApiService::uploadProfilePhoto(email, path));
        QVERIFY(url.has_value());
        QVERIFY(url->startsWith(_svc.baseUrl() + QStringLiteral("/api/boothmark/uploads/")));
        QCOMPARE(_svc.get(url->mid(_svc.baseUrl().size())).second, QByteArray(5000, 'p'));
        // A path that cannot be opened gives no URL.
        QVERIFY(!QCoro::waitFor(ApiService::uploadProfilePhoto(email, QStringLiteral("/nonexistent/x.png"))).has_value());
    }

    void uploadWithoutTokenIsRefused()
    {
        const QString path = AppPaths::documentsDir() + QStringLiteral("/anon.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
        f.close();
        // Without a signed-in token the upload gives no URL.
        QVERIFY(!QCoro::waitFor(ApiService::uploadMediaFile(path, QStringLiteral("uploads/A/B/"))).has_value());
        QCOMPARE(_authFailures, 0); // a 401 without a held token starts nothing
    }

    void revokedTokenStartsTheHandlerOncePerReply()
    {
        const QString email = QStringLiteral("revoked@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        signIn(email);
        const QString token = heldToken();
        // Logging out directly on the service revokes the token while ApiService still holds it.
        _svc.postForm(QStringLiteral("logout.php"), {{QStringLiteral("device_token"), QString()}}, token);

        const QVariantMap r = QCoro::waitFor(ApiService::getProfile(email));
        QCOMPARE(statusOf(r), QStringLiteral("error")); // the operation's own result
        // Each refused reply calls the handler once, so a second refused call raises the count to
        // two.
        QCOMPARE(_authFailures, 1);
        QVERIFY(QCoro::waitFor(ApiService::getUserProducts(email)).isEmpty());
        QCOMPARE(_authFailures, 2); // this handler does not sign out, so the token is still held
    }

    void forbiddenNeverStartsTheHandler()
    {
        const QString email = QStringLiteral("nosy@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        QVERIFY(_svc.createVerifiedUser(QStringLiteral("private@solo.test"), kPassword));
        signIn(email);
        // Asking for another user's products returns nothing and leaves the count at zero, so only
        // refused tokens call the handler.
        QVERIFY(QCoro::waitFor(ApiService::getUserProducts(QStringLiteral("private@solo.test"))).isEmpty());
        QCOMPARE(_authFailures, 0);
    }

    void logoutRevokesTheTokenOnTheService()
    {
        const QString email = QStringLiteral("leaving@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        signIn(email);
        const QString token = heldToken();
        QCoro::waitFor(ApiService::logout());
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QVERIFY(!QCoro::waitFor(SecureStore::readAuthToken()).has_value());
        // The old token, sent straight to the service, now gets 401.
        QCOMPARE(_svc.postForm(QStringLiteral("get_profile.php"), {{QStringLiteral("email"), email}}, token).first, 401);
    }

    void productsRoundTrip()
    {
        const QString email = QStringLiteral("lister@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        signIn(email);
        const QVariantMap product{{"uuid", "dbg-1"}, {"name", "Kettle"}, {"date", "2024-05-01 08:00:00.000"}};
        // The reply must contain success. The product must then appear exactly once in the list
        // and be gone after the delete.
        QVERIFY(QCoro::waitFor(ApiService::debugSyncProduct(product)).contains(QStringLiteral("success")));
        QList<QVariantMap> list = QCoro::waitFor(ApiService::getUserProducts(email));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().value("name").toString(), QStringLiteral("Kettle"));
        QCoro::waitFor(ApiService::deleteServerProduct(QStringLiteral("dbg-1")));
        QVERIFY(QCoro::waitFor(ApiService::getUserProducts(email)).isEmpty());
        const QVariantMap intel = QCoro::waitFor(ApiService::getFactoryIntel(email));
        // The factory intel for the user must carry an access key.
        QVERIFY(intel.contains(QStringLiteral("access")));
    }

    void deleteAccountClearsTheToken()
    {
        const QString email = QStringLiteral("gone@solo.test");
        QVERIFY(_svc.createVerifiedUser(email, kPassword));
        signIn(email);
        // Deleting the account drops the held token, and the same credentials no longer sign in.
        QVERIFY(QCoro::waitFor(ApiService::deleteAccount(email)));
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        const QVariantMap r = QCoro::waitFor(ApiService::login(email, kPassword, QStringLiteral("Test PC")));
        QCOMPARE(statusOf(r), QStringLiteral("error"));
    }
};

BOOTHMARK_TEST_MAIN(ApiServiceTest)
#include "api_service_test.moc"
