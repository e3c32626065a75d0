/*
 * Hands paths and addresses to the desktop through QDesktopServices, and starts an e-mail program
 * through QProcess.
 */
#include "platform/desktop_launcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

bool DesktopLauncher::open(const QString &pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return false;
    // Any text beginning with "http", https included, goes to openUrl as is; any other text must
    // name an existing file.
    if (pathOrUrl.startsWith(QLatin1String("http")))
        return QDesktopServices::openUrl(QUrl(pathOrUrl));
    if (!QFileInfo::exists(pathOrUrl))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(pathOrUrl));
}

bool DesktopLauncher::showInFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Opens the containing folder itself; the file is not selected in it.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

QStringList DesktopLauncher::emailCommand(const QString &path, const QString &subject)
{
    // Arguments go to the program directly, never through a shell.
    return {QStringLiteral("xdg-email"), QStringLiteral("--subject"), subject, QStringLiteral("--attach"),
            QFileInfo(path).absoluteFilePath()};
}

bool DesktopLauncher::emailWithAttachment(const QString &path, const QString &subject)
{
    const QStringList cmd = emailCommand(path, subject);
    // The program is looked up on PATH first, so a missing xdg-email gives false; startDetached
    // does not wait for it.
    if (QStandardPaths::findExecutable(cmd.first()).isEmpty())
        return false;
    return QProcess::startDetached(cmd.first(), cmd.mid(1));
}
