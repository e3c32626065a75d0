#pragma once

#include <QString>
#include <QUrl>

// Addresses fixed when the application is built, each overridable at run
// time by an environment variable of the same name (BOOTHMARK_SERVICE_URL,
// BOOTHMARK_RELAY_URL, BOOTHMARK_LEGACY_HOST, BOOTHMARK_RATES_URL,
// BOOTHMARK_TRANSLATE_URL, BOOTHMARK_GOOGLE_CLIENT_ID).
class AppConfig
{
public:
    // Scheme, host and port of the Boothmark service, without a trailing slash
    // ("http://127.0.0.1:8787" for the local reference service).
    static QString serviceUrl();
    // Base address of the REST endpoints: serviceUrl() + "/api/boothmark".
    static QString apiBaseUrl();
    static QString relayUrl();
    // Scheme and host of the service's legacy host, without a trailing slash.
    static QString legacyHost();
    // Scheme and host of the exchange-rate service (serves /v4/latest/USD).
    static QString ratesUrl();
    static QString translateUrl();
    static QString googleClientId();
    static QString appVersion();

private:
    static QString setting(const char *envName, const char *builtIn);
};
