#pragma once

#include "platform/secret_backend.h"

// Secrets in the OS credential store (Secret Service or KWallet) through
// QtKeychain, under the service name "Boothmark".
class KeychainSecretBackend : public SecretBackend
{
public:
    explicit KeychainSecretBackend(QString service = QStringLiteral("Boothmark"));
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<QString> write(const QString &key, const QString &value) override;
    QCoro::Task<QString> remove(const QString &key) override;

private:
    QString _service;
};
