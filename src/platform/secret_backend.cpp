/*
 * Holds the process-wide SecretBackend and creates it on first use. The environment value "memory"
 * selects MemorySecretBackend; any other value selects KeychainSecretBackend with its default
 * service name. Once set, the variable is not read again.
 */
#include "platform/secret_backend.h"

#include "platform/keychain_secret_backend.h"
#include "platform/memory_secret_backend.h"

namespace {
std::unique_ptr<SecretBackend> &slot()
{
    static std::unique_ptr<SecretBackend> backend;
    return backend;
}
} // namespace

SecretBackend &SecretBackend::instance()
{
    auto &b = slot();
    if (!b) {
        // BOOTHMARK_SECRET_BACKEND=memory keeps secrets for this process only
        // (demo machines without a credential store).
        if (qEnvironmentVariable("BOOTHMARK_SECRET_BACKEND") == QLatin1String("memory"))
            b = std::make_unique<MemorySecretBackend>();
        else
            b = std::make_unique<KeychainSecretBackend>();
    }
    return *b;
}

void SecretBackend::setInstance(std::unique_ptr<SecretBackend> backend)
{
    // The previous backend is destroyed, so references from earlier instance() calls dangle.
    // Passing null makes the next instance() create a backend again.
    slot() = std::move(backend);
}
