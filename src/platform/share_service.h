#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

// Hands a file to the user: on this desktop a share sheet dialog (open,
// show in folder, e-mail, copy path) installed by the window layer. Without
// a window (background report) sharing is unavailable and says so.
class ShareService
{
public:
    // Returns an error text, empty when the sheet was shown.
    using Handler = std::function<QCoro::Task<QString>(QString path, QString subject)>;

    static QCoro::Task<QString> shareFile(QString path, QString subject);
    static void setHandler(Handler handler);
};
