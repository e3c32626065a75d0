#pragma once

#include <QString>
#include <stdexcept>

// A failed operation of the local database (product, vendor and group
// operations). The message names the file when it could not be opened.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    QString message() const { return _message; }

private:
    QString _message;
};
