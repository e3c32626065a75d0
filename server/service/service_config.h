#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Command-line configuration of the service.
struct ServiceConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787;                 // 0 picks a free port (printed on stdout)
    QString dataDir = QStringLiteral("boothmark-data");
    QString publicUrl;               // empty: http://<host>:<port>
    QString fontsDir = QStringLiteral("/usr/share/fonts/truetype/noto");
    int64_t tokenTtlSeconds = 30LL * 24 * 3600;
    int64_t maxUploadBytes = 100LL * 1024 * 1024;
    QString secretKeyFile;           // empty: <data>/secret.key, created on first start
    // Outgoing mail (verification, reset and invitation codes). Without a URL
    // messages only go to the outbox folder and the log.
    QString smtpUrl;                 // smtp://host:587 (STARTTLS) or smtps://host:465
    QString smtpUser;
    QString smtpPasswordFile;        // file holding the SMTP password (never on the command line)
    QString smtpFrom = QStringLiteral("no-reply@boothmark.local");
    QString smtpCaFile;              // extra CA bundle for the SMTP server's certificate
};

// Parses argv. On a usage error returns nullopt and fills `error`; `--help`
// returns nullopt with `error` holding the usage text and `helpRequested` set.
std::optional<ServiceConfig> parseServiceArgs(int argc, char **argv, QString *error, bool *helpRequested);

QString serviceUsage();
