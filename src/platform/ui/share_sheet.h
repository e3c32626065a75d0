#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// This desktop's share sheet: a dialog offering to open the file, show it
// in its folder, send it by e-mail (xdg-email --attach) or copy its path.
class ShareSheet
{
public:
    enum Choice { Cancelled = 0, Open, ShowInFolder, Email, CopyPath };

    // Shows the sheet for the file; returns an error text, empty on success.
    static QCoro::Task<QString> show(QWidget *parent, QString path, QString subject);
    // Carries out one choice (used by the dialog and by tests).
    static QString perform(Choice choice, const QString &path, const QString &subject);
    // Routes ShareService to this sheet over the root navigator's window.
    static void install();
};
