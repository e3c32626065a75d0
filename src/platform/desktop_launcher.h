#pragma once

#include <QString>
#include <QStringList>

// Opens files and addresses with the system's default applications.
class DesktopLauncher
{
public:
    // A path or a URL ("http..." opens in the browser). False when nothing
    // could open it.
    static bool open(const QString &pathOrUrl);
    // Opens the folder that holds the file in the file manager.
    static bool showInFolder(const QString &path);
    // Starts the user's e-mail program with the file attached
    // (xdg-email --attach). False when no e-mail program could be started.
    static bool emailWithAttachment(const QString &path, const QString &subject);
    // The command line emailWithAttachment runs (program first).
    static QStringList emailCommand(const QString &path, const QString &subject);
};
