#pragma once

#include "platform/secret_backend.h"

#include <QHash>

// Secrets kept in memory only: for tests and for machines without a
// credential store. Counts reads so tests can tell how often it was asked.
class MemorySecretBackend : public SecretBackend
{
public:
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<QString> write(const QString &key, const QString &value) override;
    QCoro::Task<QString> remove(const QString &key) override;

    QHash<QString, QString> values;
    int readCount = 0;
    // When set, every operation fails with this text.
    QString failWith;
};
