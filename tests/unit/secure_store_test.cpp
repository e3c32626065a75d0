/*
 * Tests SecureStore's SMTP password handling and ApiService's token caching against an in-memory
 * secret backend that init installs after a fresh home and a reset of process-wide state. The
 * backend keeps values in a map, counts reads and can be made to fail with a message. With it the
 * tests check that a legacy plain-text preference moves into the secret store, and that the token
 * is read from the backend at most once until process state is reset.
 */
#include "support/test_env.h"

#include "platform/memory_secret_backend.h"
#include "platform/preference_store.h"
#include "services/api_service.h"
#include "services/secure_store.h"

#include <QCoro/QCoroTask>

class SecureStoreTest : public QObject
{
    Q_OBJECT
    MemorySecretBackend *_secrets = nullptr;

private slots:
    void init()
    {
        TestEnv::freshHome();
        TestEnv::resetProcessState();
        _secrets = TestEnv::useMemorySecrets();
    }

    void legacySmtpPassMigration_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("secure"); // "" = absent
        QTest::addColumn<QString>("expected");
        QTest::newRow("legacy value moves to the secure store") << "pw1" << "" << "pw1";
        QTest::newRow("legacy value replaces an older secure one") << "pw1" << "old" << "pw1";
        // Even an empty legacy value is removed from preferences, and nothing is written to the
        // secret store for it.
        QTest::newRow("empty legacy: key removed, nothing stored") << "" << "" << "";
        QTest::newRow("empty legacy: secure value kept") << "" << "kept" << "kept";
    }
    void legacySmtpPassMigration()
    {
        QFETCH(QString, legacy);
        QFETCH(QString, secure);
        QFETCH(QString, expected);
        PreferenceStore::instance().setString(QStringLiteral("smtp_pass"), legacy);
        if (!secure.isEmpty())
            _secrets->values.insert(QStringLiteral("bm_smtp_pass"), secure);
        // Reading the password performs the migration, so afterwards the legacy key is gone in
        // every row.
        QCOMPARE(QCoro::waitFor(SecureStore::readSmtpPass()), expected);
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("smtp_pass")));
        QCOMPARE(_secrets->values.value(QStringLiteral("bm_smtp_pass")), expected);
    }

    void legacyPasswordStaysWhenTheCredentialStoreFails()
    {
        PreferenceStore::instance().setString(QStringLiteral("smtp_pass"), QStringLiteral("pw1"));
        // When the backend fails, the legacy password is still returned and left in place, so it
        // is not lost.
        _secrets->failWith = QStringLiteral("keyring locked");
        QCOMPARE(QCoro::waitFor(SecureStore::readSmtpPass()), QStringLiteral("pw1"));
        QCOMPARE(PreferenceStore::instance().getString(QStringLiteral("smtp_pass")), QStringLiteral("pw1"));
    }

    void writeSmtpPassEmptyDeletesTheKey()
    {
        QCoro::waitFor(SecureStore::writeSmtpPass(QStringLiteral("pw")));
        QCOMPARE(_secrets->values.value(QStringLiteral("bm_smtp_pass")), QStringLiteral("pw"));
        PreferenceStore::instance().setString(QStringLiteral("smtp_pass"), QStringLiteral("legacy"));
        // Writing an empty password deletes the secret key and any legacy key as well.
        QCoro::waitFor(SecureStore::writeSmtpPass(QString()));
        QVERIFY(!_secrets->values.contains(QStringLiteral("bm_smtp_pass")));
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("smtp_pass")));
    }

    void tokenIsReadFromTheStoreOnlyOnce()
    {
        _secrets->values.insert(QStringLiteral("bm_auth_token"), QStringLiteral("abc"));
        QVERIFY(QCoro::waitFor(ApiService::hasToken()));
        QCOMPARE(QCoro::waitFor(ApiService::getToken()), QStringLiteral("abc"));
        // hasToken and getToken together read the backend once; later calls use the cached value.
        QCOMPARE(_secrets->readCount, 1);
        // Also when the store held nothing.
        TestEnv::resetProcessState();
        _secrets->values.clear();
        _secrets->readCount = 0;
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QCOMPARE(_secrets->readCount, 1);
    }

    void emptyTokenDeletesTheStoredKeyWithoutReadingAgain()
    {
        _secrets->values.insert(QStringLiteral("bm_auth_token"), QStringLiteral("abc"));
        // Setting an empty token deletes the stored key and caches the absence, so hasToken
        // answers without any backend read.
        QCoro::waitFor(ApiService::_setToken(QString()));
        QVERIFY(!_secrets->values.contains(QStringLiteral("bm_auth_token")));
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QCOMPARE(_secrets->readCount, 0);
        QCoro::waitFor(ApiService::_setToken(QStringLiteral("t2")));
        QCOMPARE(_secrets->values.value(QStringLiteral("bm_auth_token")), QStringLiteral("t2"));
        // A non-empty token is both stored and cached.
        QCOMPARE(ApiService::cachedToken(), QStringLiteral("t2"));
    }

    void failedReadCountsAsAbsent()
    {
        // A failing backend counts as no token and an empty password, not as an error.
        _secrets->failWith = QStringLiteral("no keyring");
        QVERIFY(!QCoro::waitFor(ApiService::hasToken()));
        QCOMPARE(QCoro::waitFor(SecureStore::readSmtpPass()), QString());
    }
};

BOOTHMARK_TEST_MAIN(SecureStoreTest)
#include "secure_store_test.moc"
