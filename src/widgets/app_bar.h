#pragma once

#include <QWidget>

class AppText;
class QToolButton;
class QHBoxLayout;

// The indigo bar on top of a screen: an optional back button, the centred
// title, and room for actions on the right.
class AppBar : public QWidget
{
    Q_OBJECT
public:
    // `englishTitle` is translated and re-translated on language changes.
    explicit AppBar(const QString &englishTitle, bool showBack, QWidget *parent = nullptr);

    void addAction(QWidget *action);
    QToolButton *backButton() const { return _back; }

signals:
    void backRequested();

private:
    QToolButton *_back = nullptr;
    AppText *_title;
    QHBoxLayout *_actions;
};
