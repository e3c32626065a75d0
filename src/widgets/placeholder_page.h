#pragma once

#include <QWidget>

// A plainly labelled page for a part of the application that this version
// does not have yet. It answers the calls the main window makes on its tabs.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &englishTitle, QWidget *parent = nullptr);

    int refreshCount = 0;
    int settingsReloadCount = 0;

public slots:
    // Called by the main window when the tab is selected.
    void refreshData() { ++refreshCount; }
    void _loadSettingsAndCheckShow() { ++settingsReloadCount; }
};
