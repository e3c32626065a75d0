#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// Starts build/bin/boothmark-service (path from the compile definition BOOTHMARK_BIN_DIR) on a free
// loopback port with a fresh data folder; stops it and removes the folder on destruction.
class TestService : public QObject
{
    Q_OBJECT
public:
    explicit TestService(QObject *parent = nullptr);
    ~TestService() override;

    bool start(const QStringList &extraArgs = {});   // waits until the service answers (<= 10 s)
    void stop();                                      // kills the process (simulates the service going away)
    // Starts again on the same port and data folder, with the same extra arguments.
    bool restart();
    bool isRunning() const;
    QString baseUrl() const;                          // "http://127.0.0.1:<port>"
    QString dataDir() const;
    int port() const;

    // The newest code sent to `email` ("verify" or "reset"), read from the outbox; empty if none.
    QString lastCode(const QString &email, const QString &kind = QStringLiteral("verify")) const;
    // Registers and verifies an account over HTTP; returns true on success.
    bool createVerifiedUser(const QString &email, const QString &password, const QString &org = {},
                            const QString &question = {}, const QString &answer = {});
    // Logs in over HTTP and returns the token ("" on failure).
    QString login(const QString &email, const QString &password);
    // POSTs form fields to /api/boothmark/<endpoint> with an optional token; returns (status, body).
    QPair<int, QByteArray> postForm(const QString &endpoint, const QList<QPair<QString, QString>> &fields,
                                    const QString &token = {});
    // POSTs a JSON body to /api/boothmark/<endpoint>.
    QPair<int, QByteArray> postJson(const QString &endpoint, const QByteArray &json, const QString &token = {});
    // POSTs a multipart form: the text parts in order, then one file part.
    QPair<int, QByteArray> postMultipart(const QString &endpoint, const QList<QPair<QString, QString>> &textParts,
                                         const QString &filePart, const QString &fileName, const QByteArray &content,
                                         const QString &token = {});
    // GETs a path below the service's address ("/fonts/...").
    QPair<int, QByteArray> get(const QString &path);

private:
    bool launch(int port);

    std::unique_ptr<QTemporaryDir> _dir;
    QProcess *_process = nullptr;
    QStringList _extraArgs;
    int _port = 0;
};

// Reading the service's replies in tests.
namespace ServiceReplies {
QJsonObject obj(const QByteArray &body);
QJsonArray arr(const QByteArray &body);
// "status" and "message" of a (status code, body) reply.
QString statusOf(const QPair<int, QByteArray> &reply);
QString messageOf(const QPair<int, QByteArray> &reply);
} // namespace ServiceReplies
