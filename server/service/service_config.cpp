/*
 * Turns the service's command-line arguments into a ServiceConfig and supplies the usage text
 * shown for --help and for unknown options. parseServiceArgs starts from the struct's defaults and
 * walks the arguments left to right, overwriting one field per recognised option, so a repeated
 * option keeps its last value. Each option takes its value either inline as --name=value or from
 * the following argument. Numeric options are range-checked, and the first error stops parsing
 * with a message in `error`.
 */
#include "service_config.h"

#include <QStringList>

QString serviceUsage()
{
    // Kept in step with the options handled by parseServiceArgs; the same text is returned through
    // `error` for --help and appended to the unknown-option message.
    return QStringLiteral(
        "Usage: boothmark-service [options]\n"
        "  --host ADDR             address to listen on (default 127.0.0.1)\n"
        "  --port N                port (default 8787; 0 picks a free one)\n"
        "  --data DIR              data folder: database, uploads, outbox (default ./boothmark-data)\n"
        "  --public-url URL        address written into returned \"url\" values (default http://host:port)\n"
        "  --fonts-dir DIR         folder of the script fonts served below /fonts/\n"
        "  --token-ttl SECONDS     lifetime of sign-in tokens (default 30 days)\n"
        "  --max-upload BYTES      largest accepted upload (default 100 MB)\n"
        "  --secret-key-file FILE  key that encrypts stored SMTP passwords (default <data>/secret.key)\n"
        "  --smtp-url URL          deliver codes by mail too (smtp://host:587 or smtps://host:465)\n"
        "  --smtp-user USER        SMTP login\n"
        "  --smtp-password-file F  file holding the SMTP password\n"
        "  --smtp-from ADDR        sender address\n"
        "  --smtp-ca-file FILE     CA certificates trusted for the SMTP server\n");
}

std::optional<ServiceConfig> parseServiceArgs(int argc, char **argv, QString *error, bool *helpRequested)
{
    ServiceConfig config;
    *helpRequested = false;
    // argv[0] is the program name, so arguments start at index 1; each is decoded with the local
    // 8-bit codec.
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();

    // Accepts any integer within [min, max], not only positive ones; --port passes 0 as its lower
    // bound. Text that is not a whole decimal number, such as "80a" or an empty value, fails
    // toLongLong and is rejected.
    auto positiveInt = [](const QString &text, int64_t min, int64_t max, int64_t *out) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        if (!ok || value < min || value > max)
            return false;
        *out = value;
        return true;
    };

    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        QString value;
        bool inlineValue = false;
        // Help is checked before any value handling, so --help needs no value and wins even after
        // valid options; later arguments are never looked at.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            *helpRequested = true;
            *error = serviceUsage();
            return std::nullopt;
        }
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            const int eq = name.indexOf(QLatin1Char('='));
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        // Otherwise the next argument is consumed as the value even when it starts with --, so
        // "--host --port" sets host to "--port". A final option with nothing after it is an error.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("Missing value for ") + name;
                return std::nullopt;
            }
            value = args.at(++i);
        }

        int64_t number = 0;
        if (name == QLatin1String("--host")) {
            config.host = value;
        } else if (name == QLatin1String("--port")) {
            // 0 is accepted here; the listener then picks a free port.
            if (!positiveInt(value, 0, 65535, &number)) {
                *error = QStringLiteral("Invalid port: ") + value;
                return std::nullopt;
            }
            config.port = int(number);
        } else if (name == QLatin1String("--data")) {
            config.dataDir = value;
        } else if (name == QLatin1String("--public-url")) {
            config.publicUrl = value;
            while (config.publicUrl.endsWith(QLatin1Char('/')))
                config.publicUrl.chop(1);
        } else if (name == QLatin1String("--fonts-dir")) {
            config.fontsDir = value;
        } else if (name == QLatin1String("--token-ttl")) {
            // The upper bound is ten years in seconds, 315360000.
            if (!positiveInt(value, 1, 10LL * 365 * 24 * 3600, &number)) {
                *error = QStringLiteral("Invalid token lifetime: ") + value;
                return std::nullopt;
            }
            config.tokenTtlSeconds = number;
        } else if (name == QLatin1String("--max-upload")) {
            // The upper bound is 64 GiB, 68719476736 bytes.
            if (!positiveInt(value, 1, 64LL * 1024 * 1024 * 1024, &number)) {
                *error = QStringLiteral("Invalid upload limit: ") + value;
                return std::nullopt;
            }
            config.maxUploadBytes = number;
        } else if (name == QLatin1String("--secret-key-file")) {
            config.secretKeyFile = value;
        } else if (name == QLatin1String("--smtp-url")) {
            config.smtpUrl = value;
        } else if (name == QLatin1String("--smtp-user")) {
            config.smtpUser = value;
        } else if (name == QLatin1String("--smtp-password-file")) {
            config.smtpPasswordFile = value;
        } else if (name == QLatin1String("--smtp-from")) {
            config.smtpFrom = value;
        } else if (name == QLatin1String("--smtp-ca-file")) {
            config.smtpCaFile = value;
        } else {
            *error = QStringLiteral("Unknown option: ") + name + QStringLiteral("\n") + serviceUsage();
            return std::nullopt;
        }
    }
    // The default is non-empty, so only an explicit empty value such as "--data=" reaches this
    // error.
    if (config.dataDir.isEmpty()) {
        *error = QStringLiteral("The data folder must not be empty");
        return std::nullopt;
    }
    return config;
}
