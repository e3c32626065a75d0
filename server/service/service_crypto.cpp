/*
 * Wraps libsodium for password hashes, random tokens and codes, token digests, and a symmetric key
 * that hashes short codes and seals stored secrets. init must succeed before any other function
 * here is used, as libsodium requires initialisation. The free functions keep no state; SecretKey
 * holds the key that loadOrCreate reads from or writes to a hex file, and keyedHash, encrypt and
 * decrypt rely on that key having been loaded first.
 */
#include "service_crypto.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <sodium.h>

namespace ServiceCrypto {

bool init()
{
    // sodium_init returns 1 when libsodium is already initialised, so only a negative result
    // counts as failure and repeated calls succeed.
    return sodium_init() >= 0;
}

QString hashPassword(const QByteArray &secret)
{
    // crypto_pwhash_str writes a NUL-terminated string shorter than STRBYTES, which fromLatin1
    // reads up to the NUL.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QByteArray &secret)
{
    const QByteArray stored = hash.toLatin1();
    // Rejects an empty hash, such as a failed hashPassword result, and any text that would not fit
    // libsodium's fixed STRBYTES buffer together with its terminating NUL.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size()))
           == 0;
}

QString randomHex(int bytes)
{
    // Each raw byte becomes two hex characters, so randomToken's 32 bytes yield 64.
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

QString randomToken()
{
    return randomHex(32);
}

QString tokenHash(const QString &token)
{
    const QByteArray in = token.toUtf8();
    unsigned char out[crypto_generichash_BYTES];
    // Unkeyed BLAKE2b with the default 32-byte output, giving 64 hex characters; the same token
    // always maps to the same value, so a stored hash can be looked up from a presented token.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(in.constData()),
                       static_cast<unsigned long long>(in.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString randomCode()
{
    // randombytes_uniform draws evenly over 0..9999 without modulo bias, and the padding keeps
    // leading zeros: 42 becomes "0042".
    return QStringLiteral("%1").arg(randombytes_uniform(10000), 4, 10, QLatin1Char('0'));
}

bool SecretKey::loadOrCreate(const QString &path, QString *error)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read key file ") + path;
            return false;
        }
        // Surrounding whitespace, such as the newline this function writes after the key, is
        // trimmed before decoding; the decoded key must be exactly crypto_secretbox_KEYBYTES (32)
        // long.
        const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
        if (key.size() != crypto_secretbox_KEYBYTES) {
            *error = QStringLiteral("key file %1 must hold %2 bytes in hex").arg(path).arg(crypto_secretbox_KEYBYTES);
            return false;
        }
        _key = key;
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    // NewOnly refuses to overwrite a file that appeared after the exists() check, so an existing
    // key is never replaced here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create key file ") + path;
        return false;
    }
    // Owner-only permissions are applied before the key bytes are written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(key.toHex() + '\n') < 0 || !file.flush()) {
        *error = QStringLiteral("cannot write key file ") + path;
        return false;
    }
    _key = key;
    return true;
}

QString SecretKey::keyedHash(const QString &text) const
{
    const QByteArray in = text.toUtf8();
    unsigned char out[crypto_generichash_BYTES];
    // Same BLAKE2b digest as tokenHash but keyed, so without the key a stored hash of a 4-digit
    // code cannot be matched by trying all 10000 values.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(in.constData()),
                       static_cast<unsigned long long>(in.size()),
                       reinterpret_cast<const unsigned char *>(_key.constData()), size_t(_key.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString SecretKey::encrypt(const QString &plain) const
{
    const QByteArray message = plain.toUtf8();
    // Layout is the 24-byte nonce, then the 16-byte MAC, then ciphertext as long as the UTF-8
    // message: "abc" seals to 43 bytes before base64.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A fresh random nonce per call makes two encryptions of the same text differ.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char *>(_key.constData()));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretKey::decrypt(const QString &sealedText) const
{
    const QByteArray sealed = QByteArray::fromBase64(sealedText.toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Anything shorter than nonce plus MAC, empty input included, cannot hold a box and is
    // rejected.
    if (sealed.size() < overhead)
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    // MAC and ciphertext follow the nonce, so their combined length is the sealed size minus the
    // nonce; a wrong key or any altered byte fails verification and yields nullopt.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(_key.constData()))
        != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace ServiceCrypto
