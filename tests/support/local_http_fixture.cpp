/*
 * Serves fixed replies over loopback. Each accepted socket is reparented to the fixture, and serve
 * collects its bytes in a socket property until the blank line that ends the headers. The path in
 * the request line picks a Route, or a 404 reply, and its hit count goes up. The reply goes out
 * after the route's delay, with Connection: close, and the socket is then disconnected.
 */
#include "support/local_http_fixture.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

LocalHttpFixture::LocalHttpFixture(QObject *parent)
    : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = _server.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        }
    });
}

bool LocalHttpFixture::start()
{
    // Port 0 lets the OS choose a free port, which baseUrl reads back.
    return _server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

void LocalHttpFixture::setRoute(const QString &path, const Route &route)
{
    _routes.insert(path, route);
}

void LocalHttpFixture::serve(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
    _hits[path] += 1;
    // Unknown paths are counted too before falling back to 404.
    const Route route = _routes.value(path, Route{404, "not found", "text/plain", 0});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n"
                       + "Content-Type: " + route.contentType + "\r\n"
                       + "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n"
                       + "Connection: close\r\n\r\n" + route.body;
    // The QPointer lets a delayed send skip a socket that was destroyed in the meantime.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, reply] {
        if (!guard)
            return;
        guard->write(reply);
        guard->disconnectFromHost();
    };
    if (route.delayMs > 0)
        QTimer::singleShot(route.delayMs, this, send);
    else
        send();
}
