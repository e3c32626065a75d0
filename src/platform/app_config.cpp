/*
 * Resolves service addresses: each getter reads its environment variable and otherwise falls back
 * to the value compiled in through a macro.
 */
#include "platform/app_config.h"

QString AppConfig::setting(const char *envName, const char *builtIn)
{
    QString value = qEnvironmentVariable(envName);
    // An empty variable counts as unset.
    if (value.isEmpty())
        value = QString::fromUtf8(builtIn);
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

QString AppConfig::serviceUrl()
{
    return setting("BOOTHMARK_SERVICE_URL", BOOTHMARK_DEFAULT_SERVICE_URL);
}

QString AppConfig::apiBaseUrl()
{
    return serviceUrl() + QStringLiteral("/api/boothmark");
}

QString AppConfig::relayUrl()
{
    return setting("BOOTHMARK_RELAY_URL", BOOTHMARK_DEFAULT_RELAY_URL);
}

QString AppConfig::legacyHost()
{
    return setting("BOOTHMARK_LEGACY_HOST", BOOTHMARK_DEFAULT_LEGACY_HOST);
}

QString AppConfig::ratesUrl()
{
    return setting("BOOTHMARK_RATES_URL", BOOTHMARK_DEFAULT_RATES_URL);
}

QString AppConfig::translateUrl()
{
    return setting("BOOTHMARK_TRANSLATE_URL", BOOTHMARK_DEFAULT_TRANSLATE_URL);
}

QString AppConfig::googleClientId()
{
    return setting("BOOTHMARK_GOOGLE_CLIENT_ID", BOOTHMARK_DEFAULT_GOOGLE_CLIENT_ID);
}

QString AppConfig::appVersion()
{
    // The version is compiled in and has no environment override.
    return QStringLiteral(BOOTHMARK_VERSION);
}
