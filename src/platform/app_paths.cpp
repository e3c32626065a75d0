/*
 * Resolves the folders the application writes to and the location of bundled assets. Each folder
 * getter uses BOOTHMARK_HOME plus a fixed subfolder when that variable is set, otherwise a
 * QStandardPaths location or the system temp folder, and creates the folder before returning it.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString homeOverride()
{
    return qEnvironmentVariable("BOOTHMARK_HOME");
}
} // namespace

QString AppPaths::ensure(const QString &path)
{
    // mkpath also succeeds when the folder already exists; the path is returned whatever it
    // reports.
    QDir().mkpath(path);
    return path;
}

QString AppPaths::supportDir()
{
    const QString home = homeOverride();
    if (!home.isEmpty())
        return ensure(home + QStringLiteral("/support"));
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString AppPaths::documentsDir()
{
    const QString home = homeOverride();
    if (!home.isEmpty())
        return ensure(home + QStringLiteral("/documents"));
    // Without the override, documents live in a subfolder of the support location.
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/documents"));
}

QString AppPaths::tempDir()
{
    const QString home = homeOverride();
    if (!home.isEmpty())
        return ensure(home + QStringLiteral("/tmp"));
    return ensure(QDir::tempPath());
}

QString AppPaths::configDir()
{
    const QString home = homeOverride();
    if (!home.isEmpty())
        return ensure(home + QStringLiteral("/config"));
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QString AppPaths::assetPath(const QString &relative)
{
    // Next to the executable first (build/bin/assets, installed copies), then
    // the source tree the build was made from.
    const QStringList roots = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/"),
        QStringLiteral(BOOTHMARK_SOURCE_ASSETS) + QStringLiteral("/../"),
    };
    // Roots are tried in order and the first existing regular file wins; cleanPath folds the
    // "/../" parts.
    for (const QString &root : roots) {
        const QString candidate = QDir::cleanPath(root + relative);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}
