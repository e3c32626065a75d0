#pragma once

#include <QString>

// How this computer introduces itself to the service when signing in
// ("device_info"): the kind of system followed by the computer's name, for
// example "Windows PC: FRONT-DESK" or "Linux PC: booth-laptop".
class DeviceInfo
{
public:
    // The description of this computer.
    static QString describe();
    // The computer's name as the network knows it (never empty).
    static QString computerName();
    // "Windows PC", "Mac", "Linux PC", or the kernel's name followed by " PC".
    static QString systemLabel();

    // The rule behind describe(), for any system: `kernelType` and
    // `productType` as QSysInfo gives them, `hostName` the computer's name.
    static QString describe(const QString &kernelType, const QString &productType, const QString &hostName);
    static QString systemLabel(const QString &kernelType, const QString &productType);
};
