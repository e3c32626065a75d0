#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A tiny HTTP/1.1 server on loopback for tests of clients that talk to
// outside services we do not run ourselves (font folder, rate service).
// Each path answers with a fixed status and body; unknown paths give 404.
// It counts the requests per path.
class LocalHttpFixture : public QObject
{
    Q_OBJECT
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;
    };

    explicit LocalHttpFixture(QObject *parent = nullptr);
    bool start();
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    void setRoute(const QString &path, const Route &route);
    int hits(const QString &path) const { return _hits.value(path); }

private:
    void serve(QTcpSocket *socket);

    QTcpServer _server;
    QHash<QString, Route> _routes;
    QHash<QString, int> _hits;
};
