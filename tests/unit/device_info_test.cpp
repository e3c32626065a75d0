/*
 * Checks how DeviceInfo builds the device description from a kernel type, a product type and a
 * host name. A data-driven test feeds fixed values through the three-argument describe. A second
 * test checks the no-argument form against the running machine's computer name.
 */
#include "support/test_env.h"

#include "platform/device_info.h"

#include <QSysInfo>

// The device description sent with every sign-in names the system truthfully.
class DeviceInfoTest : public QObject
{
    Q_OBJECT

private slots:
    // Known kernels get fixed labels, and an unknown kernel is capitalised with "PC" added. The
    // product type changes nothing in these rows, and a host of only spaces becomes "Unknown".
    void describe_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows") << "winnt" << "windows" << "FRONT-DESK" << "Windows PC: FRONT-DESK";
        QTest::newRow("linux") << "linux" << "debian" << "booth-laptop" << "Linux PC: booth-laptop";
        QTest::newRow("mac") << "darwin" << "macos" << "Annas-MacBook" << "Mac: Annas-MacBook";
        QTest::newRow("freebsd") << "freebsd" << "freebsd" << "bsdbox" << "FreeBSD PC: bsdbox";
        QTest::newRow("other kernel") << "hurd" << "unknown" << "gnu" << "Hurd PC: gnu";
        QTest::newRow("no name") << "linux" << "ubuntu" << "  " << "Linux PC: Unknown";
    }
    void describe()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, product);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QCOMPARE(DeviceInfo::describe(kernel, product, host), expected);
    }

    void thisComputer()
    {
        // Every platform checks the host-name suffix, but only Windows and Linux builds also check
        // the label prefix.
        const QString text = DeviceInfo::describe();
        QVERIFY(text.endsWith(QStringLiteral(": ") + DeviceInfo::computerName()));
#if defined(Q_OS_WIN)
        QVERIFY(text.startsWith(QStringLiteral("Windows PC: ")));
#elif defined(Q_OS_LINUX)
        QVERIFY(text.startsWith(QStringLiteral("Linux PC: ")));
#endif
    }
};

BOOTHMARK_TEST_MAIN(DeviceInfoTest)
#include "device_info_test.moc"
