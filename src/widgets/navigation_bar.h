#pragma once

#include "widgets/app_icons.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QToolButton;

// The five destinations of the main window, either as a bottom bar
// (horizontal) or as a navigation rail (vertical, labels always shown).
// One destination may carry a badge.
class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    struct Destination {
        QString englishLabel;
        AppIcons::Kind icon;
    };

    NavigationBar(const QList<Destination> &destinations, Qt::Orientation orientation, QWidget *parent = nullptr);

    void setCurrentIndex(int index);
    int currentIndex() const;
    // Badge on a destination: hidden for an empty text.
    void setBadge(int index, const QString &text);
    QLabel *badge(int index) const;
    QToolButton *button(int index) const;

signals:
    void destinationSelected(int index);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBadge(int index);
    void retranslate();

    QList<Destination> _destinations;
    QList<QToolButton *> _buttons;
    QList<QLabel *> _badges;
    QButtonGroup *_group;
};
