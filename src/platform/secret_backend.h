#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

// Where secrets are kept: the OS credential store in the application, an
// in-memory map in tests. Failures are reported, never thrown.
class SecretBackend
{
public:
    struct ReadResult {
        std::optional<QString> value; // absent when the key is not stored
        QString error;                // non-empty when the read failed
    };

    virtual ~SecretBackend() = default;
    virtual QCoro::Task<ReadResult> read(const QString &key) = 0;
    // Returns an error text, empty on success.
    virtual QCoro::Task<QString> write(const QString &key, const QString &value) = 0;
    // Removing a key that is not stored is a success.
    virtual QCoro::Task<QString> remove(const QString &key) = 0;

    // The process-wide backend; the OS credential store unless replaced.
    static SecretBackend &instance();
    static void setInstance(std::unique_ptr<SecretBackend> backend);
};
