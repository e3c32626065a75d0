#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Password hashing, random tokens and the encryption of stored secrets, all
// with libsodium.
namespace ServiceCrypto {

bool init();

// Argon2id hash in libsodium's self-describing text form; empty on failure
// (out of memory).
QString hashPassword(const QByteArray &secret);
bool verifyPassword(const QString &hash, const QByteArray &secret);

// A fresh random sign-in token (64 hex characters).
QString randomToken();
// The stored form of a token: its BLAKE2b hash in hex.
QString tokenHash(const QString &token);
// A 4-digit code, uniformly random.
QString randomCode();
// Random bytes as hex, for unique names.
QString randomHex(int bytes);

// Keeps the service's secret key and uses it for keyed hashes of short codes
// and for encrypting stored secrets (XSalsa20-Poly1305).
class SecretKey
{
public:
    // Reads the key file; when it does not exist, creates it with a fresh
    // random key readable only by the owner. Fills `error` on failure.
    bool loadOrCreate(const QString &path, QString *error);
    QString keyedHash(const QString &text) const;
    QString encrypt(const QString &plain) const;                  // base64(nonce || box)
    std::optional<QString> decrypt(const QString &sealed) const;  // nullopt when tampered or malformed

private:
    QByteArray _key;
};

} // namespace ServiceCrypto
