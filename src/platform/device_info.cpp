/*
 * Builds a system label and a computer name from QSysInfo values. The overloads taking parameters
 * hold the rules and accept any values; the parameterless ones feed them this machine's.
 */
#include "platform/device_info.h"

#include <QSysInfo>

QString DeviceInfo::describe()
{
    return describe(QSysInfo::kernelType(), QSysInfo::productType(), QSysInfo::machineHostName());
}

QString DeviceInfo::computerName()
{
    const QString name = QSysInfo::machineHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString DeviceInfo::systemLabel()
{
    return systemLabel(QSysInfo::kernelType(), QSysInfo::productType());
}

QString DeviceInfo::systemLabel(const QString &kernelType, const QString &productType)
{
    const QString kernel = kernelType.toLower();
    const QString product = productType.toLower();
    // Checks run in order: Windows first, then macOS by kernel or product name, then Linux.
    if (kernel == QLatin1String("winnt") || product == QLatin1String("windows"))
        return QStringLiteral("Windows PC");
    if (kernel == QLatin1String("darwin") || product == QLatin1String("macos") || product == QLatin1String("osx"))
        return QStringLiteral("Mac");
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux PC");
    // An empty kernel type gives the generic "PC".
    if (kernel.isEmpty())
        return QStringLiteral("PC");
    // FreeBSD and friends: QSysInfo gives the kernel's name in lower case.
    if (kernel == QLatin1String("freebsd"))
        return QStringLiteral("FreeBSD PC");
    if (kernel == QLatin1String("netbsd"))
        return QStringLiteral("NetBSD PC");
    if (kernel == QLatin1String("openbsd"))
        return QStringLiteral("OpenBSD PC");
    // Any other kernel name is capitalised: "haiku" gives "Haiku PC".
    return kernelType.left(1).toUpper() + kernelType.mid(1) + QStringLiteral(" PC");
}

QString DeviceInfo::describe(const QString &kernelType, const QString &productType, const QString &hostName)
{
    // A blank host name becomes "Unknown", so a name always follows the colon.
    const QString name = hostName.trimmed();
    return systemLabel(kernelType, productType) + QStringLiteral(": ")
           + (name.isEmpty() ? QStringLiteral("Unknown") : name);
}
