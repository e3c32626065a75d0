// Settings on the reference service: the data-sharing lock, SMTP settings,
// the profile name and account deletion.

#include "support/test_env.h"
#include "support/test_service.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ServiceReplies;


class ServiceSettingsTest : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase. Only smtpPasswordIsStoredEncrypted stops and restarts it, and
    // it checks that stored data and the existing token still work after the restart.
    TestService service;
    // Every account uses this one password, so a test can log in again later with the same
    // credentials.
    const QString pw = QStringLiteral("pw");

    // Login is attempted only if account creation succeeded; otherwise an empty token is returned,
    // which callers check with isEmpty.
    QString newUser(const QString &email)
    {
        return service.createVerifiedUser(email, pw) ? service.login(email, pw) : QString();
    }

    // The default webhook is the value later read back from the profile. A refused save that
    // passes a different webhook can therefore be detected because the stored webhook stays at
    // this default.
    QPair<int, QByteArray> saveSettings(const QString &token, const QString &email, const QString &optOut,
                                        const QString &webhook = QStringLiteral("https://hooks.example/x"))
    {
        return service.postForm(QStringLiteral("update_settings.php"), {{QStringLiteral("email"), email},
                                                                       {QStringLiteral("webhook_url"), webhook},
                                                                       {QStringLiteral("opt_out"), optOut}}, token);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(service.start()); }

    // Sequence: opting out (1) sets no lock, switching back to sharing (0) sets locked_until, and
    // a further opt-out is then refused until that time.
    void optingBackInLocksTheChoice()
    {
        const QString email = QStringLiteral("privacy@example.com");
        const QString token = newUser(email);
        QVERIFY(!token.isEmpty());

        auto reply = saveSettings(token, email, QStringLiteral("1"));
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        // The first opt-out reply carries no lock; only the switch back to sharing starts one.
        QVERIFY(!obj(reply.second).contains(QStringLiteral("locked_until")));

        reply = saveSettings(token, email, QStringLiteral("0"));
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        const QString lockedUntil = obj(reply.second).value(QStringLiteral("locked_until")).toString();
        // The reply timestamp has no zone, so it is parsed as plain text and then treated as UTC
        // on the next line.
        const QDateTime until = QDateTime::fromString(lockedUntil, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(until.isValid(), qPrintable(lockedUntil));
        // daysTo counts whole days from now to the lock end. The check accepts 29 or 30, so a lock
        // of about thirty days passes whatever the time of day the test runs.
        const qint64 days = QDateTime::currentDateTimeUtc().daysTo(QDateTime(until.date(), until.time(), Qt::UTC));
        QVERIFY(days >= 29 && days <= 30);

        // Opting out again is refused while the lock lasts, and nothing changes.
        reply = saveSettings(token, email, QStringLiteral("1"), QStringLiteral("https://changed.example"));
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        // A refusal is signalled by the error status, a true locked flag and a non-empty message,
        // not by an HTTP error code alone.
        QCOMPARE(obj(reply.second).value(QStringLiteral("locked")).toBool(), true);
        QVERIFY(!obj(reply.second).value(QStringLiteral("message")).toString().isEmpty());

        const QJsonObject profile = obj(service.postForm(QStringLiteral("get_profile.php"), {{QStringLiteral("email"), email}}, token).second);
        QCOMPARE(profile.value(QStringLiteral("analytics_opt_out")).toInt(), 0);
        QCOMPARE(profile.value(QStringLiteral("opt_out_locked_until")).toString(), lockedUntil);
        QCOMPARE(profile.value(QStringLiteral("webhook_url")).toString(), QStringLiteral("https://hooks.example/x"));

        // Saving the unchanged choice (a webhook edit) still works.
        reply = saveSettings(token, email, QStringLiteral("0"), QStringLiteral("https://hooks.example/y"));
        // The lock only blocks switching opt_out to 1. Repeating 0 together with a new webhook is
        // accepted.
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
    }

    void settingsOfOthersAreRefused()
    {
        const QString token = newUser(QStringLiteral("nosy@example.com"));
        // first is the HTTP status. Saving, reading and deleting another user's account each
        // return 403.
        QCOMPARE(saveSettings(token, QStringLiteral("privacy@example.com"), QStringLiteral("1")).first, 403);
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {{QStringLiteral("email"), QStringLiteral("privacy@example.com")}}, token).first, 403);
        QCOMPARE(service.postForm(QStringLiteral("update_profile.php"), {{QStringLiteral("action"), QStringLiteral("delete_account")},
                                                                        {QStringLiteral("email"), QStringLiteral("privacy@example.com")}}, token).first,
                 403);
        // The victim can still log in, which shows the refused delete_account left that account in
        // place.
        QVERIFY(!service.login(QStringLiteral("privacy@example.com"), pw).isEmpty());
    }

    void smtpPasswordIsStoredEncrypted()
    {
        const QString email = QStringLiteral("mailer@example.com");
        const QString token = newUser(email);
        const QString secret = QStringLiteral("Very-Secret-SMTP-Pass");
        auto reply = service.postForm(QStringLiteral("update_smtp.php"), {{QStringLiteral("email"), email},
                                                                         {QStringLiteral("host"), QStringLiteral("smtp.example.com")},
                                                                         {QStringLiteral("port"), QStringLiteral("587")},
                                                                         {QStringLiteral("user"), QStringLiteral("mailer")},
                                                                         {QStringLiteral("pass"), secret}}, token);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));

        // No email field is sent here, so the profile is the one tied to the token.
        const QJsonObject profile = obj(service.postForm(QStringLiteral("get_profile.php"), {}, token).second);
        QCOMPARE(profile.value(QStringLiteral("smtp_host")).toString(), QStringLiteral("smtp.example.com"));
        QCOMPARE(profile.value(QStringLiteral("smtp_port")).toInt(), 587);
        QCOMPARE(profile.value(QStringLiteral("smtp_user")).toString(), QStringLiteral("mailer"));
        // The password comes back in plain text both from get_profile and in the login reply, so
        // the service decrypts it on read.
        QCOMPARE(profile.value(QStringLiteral("smtp_pass")).toString(), secret);

        const auto login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email}, {QStringLiteral("password"), pw}});
        QCOMPARE(obj(login.second).value(QStringLiteral("smtp_pass")).toString(), secret);

        // Never in the clear on disk.
        service.stop();
        // The write-ahead log file is checked as well as the main database, because recent writes
        // may be held there. Both are scanned after stop so the files are no longer being written.
        for (const QString &name : {QStringLiteral("service.db"), QStringLiteral("service.db-wal")}) {
            QFile file(service.dataDir() + QLatin1Char('/') + name);
            // A file that cannot be opened, such as a log file that does not exist after shutdown,
            // is skipped rather than failing the test.
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(name));
        }
        // After the restart the same token still works, and the stored secret still decrypts to
        // the original value.
        QVERIFY(service.restart());
        QCOMPARE(obj(service.postForm(QStringLiteral("get_profile.php"), {}, token).second).value(QStringLiteral("smtp_pass")).toString(), secret);
    }

    void displayName()
    {
        const QString email = QStringLiteral("named@example.com");
        const QString token = newUser(email);
        // Leading and trailing spaces must be trimmed while the non-ASCII ë is kept, giving "Zoë
        // Buyer".
        QCOMPARE(statusOf(service.postForm(QStringLiteral("update_profile.php"), {{QStringLiteral("action"), QStringLiteral("update_name")},
                                                                                 {QStringLiteral("email"), email},
                                                                                 {QStringLiteral("name"), QStringLiteral("  Zoë Buyer ")}}, token)),
                 QStringLiteral("success"));
        QCOMPARE(obj(service.postForm(QStringLiteral("get_profile.php"), {}, token).second).value(QStringLiteral("display_name")).toString(),
                 QStringLiteral("Zoë Buyer"));
    }

    void deletingTheAccountRemovesItsData()
    {
        const QString email = QStringLiteral("leaving@example.com");
        const QString token = newUser(email);
        // A product and an uploaded file are created first, so the deletion has both database rows
        // and a file on disk to remove.
        QCOMPARE(statusOf(service.postJson(QStringLiteral("sync_product.php"), R"({"uuid": "gone-1", "name": "Mug"})", token)),
                 QStringLiteral("success"));
        QCOMPARE(service.postMultipart(QStringLiteral("upload_media.php"), {{QStringLiteral("path"), QStringLiteral("uploads/Independent/General/")}},
                                       QStringLiteral("file"), QStringLiteral("gone.jpg"), "pixels", token).first,
                 200);
        const QString stored = service.dataDir() + QStringLiteral("/uploads/Independent/General/gone.jpg");
        QVERIFY(QFile::exists(stored));

        QCOMPARE(statusOf(service.postForm(QStringLiteral("update_profile.php"), {{QStringLiteral("action"), QStringLiteral("delete_account")},
                                                                                 {QStringLiteral("email"), email}}, token)),
                 QStringLiteral("success"));
        // After deletion the file is gone, the old token is rejected with 401, and logging in with
        // the old password fails.
        QVERIFY(!QFile::exists(stored));
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {}, token).first, 401);
        QVERIFY(service.login(email, pw).isEmpty());
        // The address can be registered again, and starts empty.
        const QString again = newUser(email);
        QVERIFY(!again.isEmpty());
        // The new account's product list is an empty JSON array, so the earlier gone-1 product did
        // not carry over to the re-registered address.
        QCOMPARE(QJsonDocument::fromJson(service.postForm(QStringLiteral("get_user_products.php"), {}, again).second).array().size(), 0);
    }

    void deletingAnOwnerHandsTheOrganisationOn()
    {
        // The founder is created as a member of organisation Co, passing extra arguments to the
        // helper beyond the email and password.
        QVERIFY(service.createVerifiedUser(QStringLiteral("founder@co.test"), pw, QStringLiteral("Co"), QStringLiteral("Q?"), QStringLiteral("A")));
        const QString founder = service.login(QStringLiteral("founder@co.test"), pw);
        service.postForm(QStringLiteral("auto_invite.php"), {{QStringLiteral("email"), QStringLiteral("second@co.test")}}, founder);
        QVERIFY(service.createVerifiedUser(QStringLiteral("second@co.test"), pw, QStringLiteral("Co")));
        // delete_account is sent without an email field, so the account to delete comes from the
        // founder's token.
        QCOMPARE(statusOf(service.postForm(QStringLiteral("update_profile.php"), {{QStringLiteral("action"), QStringLiteral("delete_account")}}, founder)),
                 QStringLiteral("success"));
        const auto login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), QStringLiteral("second@co.test")},
                                                                         {QStringLiteral("password"), pw}});
        // Once the founder is deleted, the remaining member's login reports role owner, so
        // ownership passed to them.
        QCOMPARE(obj(login.second).value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
    }
};

// The macro supplies main for this test class. The .moc include is required because a Q_OBJECT
// class is declared inside a .cpp file.
BOOTHMARK_TEST_MAIN(ServiceSettingsTest)
#include "service_settings_test.moc"
