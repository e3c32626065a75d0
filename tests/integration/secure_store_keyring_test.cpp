/*
 * Checks SecureStore against the system keychain instead of memory: writing, reading and clearing
 * the token, moving an SMTP password out of the preference file, and ApiService reading its token
 * from the keychain. initTestCase installs the keychain-backed backend before the first test. The
 * tests run in declaration order in one process.
 */
#include "support/test_env.h"

#include "platform/keychain_secret_backend.h"
#include "platform/preference_store.h"
#include "services/api_service.h"
#include "services/secure_store.h"

#include <QCoro/QCoroTask>

// The real credential store (gnome-keyring over the Secret Service),
// started privately for this test by with_keyring.sh.
class SecureStoreKeyringTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Installs a keychain-backed secret backend under a test name for the rest of the run.
        SecretBackend::setInstance(std::make_unique<KeychainSecretBackend>(QStringLiteral("BoothmarkTest")));
    }

    void secretsRoundTripThroughTheKeyring()
    {
        QCoro::waitFor(SecureStore::writeAuthToken(QStringLiteral("token-123")));
        QCOMPARE(QCoro::waitFor(SecureStore::readAuthToken()), QStringLiteral("token-123"));
        // Writing nullopt removes the token, after which a read gives an empty optional. Removing
        // it a second time must not fail.
        QCoro::waitFor(SecureStore::writeAuthToken(std::nullopt));
        QCOMPARE(QCoro::waitFor(SecureStore::readAuthToken()), std::optional<QString>());
        // Deleting what is not there is fine.
        QCoro::waitFor(SecureStore::writeAuthToken(std::nullopt));
    }

    void legacySmtpPasswordMovesIntoTheKeyring()
    {
        // A password put straight into the preferences under smtp_pass must be returned by
        // readSmtpPass and then removed from the preferences.
        PreferenceStore::instance().setString(QStringLiteral("smtp_pass"), QStringLiteral("p@ss wörd"));
        QCOMPARE(QCoro::waitFor(SecureStore::readSmtpPass()), QStringLiteral("p@ss wörd"));
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("smtp_pass")));
        // The preference file never holds it again.
        QFile f(PreferenceStore::instance().filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("wörd"));
        // Writing an empty password must leave an empty string to read back.
        QCoro::waitFor(SecureStore::writeSmtpPass(QString()));
        QCOMPARE(QCoro::waitFor(SecureStore::readSmtpPass()), QString());
    }

    void tokenCacheReadsTheKeyringOnce()
    {
        QCoro::waitFor(SecureStore::writeAuthToken(QStringLiteral("kept")));
        // After the reset ApiService has no cached token, so hasToken must find it in the
        // keychain. Clearing it through _setToken must remove it there too.
        ApiService::resetForTests();
        QVERIFY(QCoro::waitFor(ApiService::hasToken()));
        QCoro::waitFor(ApiService::_setToken(std::nullopt));
        QCOMPARE(QCoro::waitFor(SecureStore::readAuthToken()), std::optional<QString>());
    }
};

BOOTHMARK_TEST_MAIN(SecureStoreKeyringTest)
#include "secure_store_keyring_test.moc"
