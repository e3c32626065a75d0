#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

// The diagnostic log: the latest 200 tagged lines, newest first, that the
// user can view and share. Nothing reaches disk except by exportLog().
class DebugService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 200;

    static DebugService &instance();

    static void log(const QString &tag, const QString &message);
    void clear();
    // Writes the log oldest first to "boothmark_debug_log.txt" in the
    // temporary folder and hands it to the share sheet.
    QCoro::Task<void> exportLog();
    // Path of the exported file.
    static QString exportPath();

    QStringList entries() const { return _entries; }

signals:
    void entriesChanged(const QStringList &entries);

private:
    DebugService() = default;
    void setEntries(QStringList entries);
    QStringList _entries;
};
