#pragma once

#include "service_config.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A message for a user: a verification or password-reset code, or an
// invitation. Every message is written as one JSON file into the outbox folder
// and logged; with an SMTP address configured it is also mailed.
struct OutboundMessage {
    QString to;
    QString kind;      // "verify", "reset", "invite"
    QString code;      // empty for invitations
    QString org;       // organisation of an invitation
    QString invitedBy; // e-mail of the inviting user
    QString subject;
    QString body;
};

class Mailer
{
public:
    Mailer(const ServiceConfig &config, const QString &outboxDir);
    ~Mailer();
    Mailer(const Mailer &) = delete;
    Mailer &operator=(const Mailer &) = delete;

    bool start(QString *error);  // reads the SMTP password file, starts the sender thread
    void send(const OutboundMessage &message);

private:
    void writeOutbox(const OutboundMessage &message);
    void senderLoop();
    bool deliver(const OutboundMessage &message, QString *error) const;

    const ServiceConfig &_config;
    QString _outboxDir;
    QByteArray _smtpPassword;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<OutboundMessage> _queue;
    bool _stopping = false;
    std::thread _thread;
    qint64 _sequence = 0;
};
