// boothmark-service: the reference Boothmark REST service for local runs and tests.

#include "service_app.h"
#include "service_config.h"
#include "service_crypto.h"
#include "service_log.h"

#include <csignal>
#include <cstdio>
#include <curl/curl.h>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv)
{
    QString error;
    bool help = false;
    const std::optional<ServiceConfig> config = parseServiceArgs(argc, argv, &error, &help);
    if (!config) {
        std::fprintf(help ? stdout : stderr, "%s\n", error.toUtf8().constData());
        return help ? 0 : 2;
    }
    if (!ServiceCrypto::init()) {
        std::fprintf(stderr, "libsodium could not be initialised\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::signal(SIGPIPE, SIG_IGN);

    // SIGINT and SIGTERM are taken by one thread that stops the server; every
    // other thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int rc = 0;
    {
        ServiceApp app(*config);
        if (!app.init(&error)) {
            serviceLog(QStringLiteral("Cannot start: ") + error);
            curl_global_cleanup();
            return 1;
        }
        std::thread signalThread([&app, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            if (signal != 0)
                serviceLog(QStringLiteral("Stopping"));
            app.stop();
        });
        if (!app.run()) {
            serviceLog(QStringLiteral("Cannot listen on %1:%2").arg(config->host).arg(config->port));
            rc = 1;
        }
        // Wake the signal thread when the server ended by itself.
        pthread_kill(signalThread.native_handle(), SIGTERM);
        signalThread.join();
    }
    curl_global_cleanup();
    return rc;
}
