/*
 * Shows a frameless popup of action buttons along the bottom of the parent's window, at most 560
 * pixels wide. A click records the button's index and accepts. choose opens the sheet, awaits
 * finished() and returns that index, or -1 when the sheet was dismissed or destroyed. The static
 * choose creates one sheet per call and schedules its deletion afterwards.
 */
#include "widgets/bottom_sheet.h"

#include "utils/signal_awaiter.h"

#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BottomSheet::BottomSheet(QWidget *parent, const QString &title, const QList<Action> &actions)
    : QDialog(parent ? parent->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QStringLiteral("QDialog#bottomSheet { background: white; border-top-left-radius: 12px;"
                                 " border-top-right-radius: 12px; }"
                                 " QPushButton { text-align: left; padding: 12px; border: none; font-size: 15px; }"
                                 " QPushButton:hover, QPushButton:focus { background: #E8EAF6; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 12);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("bottomSheetTitle"));
        heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; padding: 8px 12px;"));
        layout->addWidget(heading);
    }
    for (int i = 0; i < actions.size(); ++i) {
        auto *button = new QPushButton(actions[i].icon, actions[i].text, this);
        if (!actions[i].objectName.isEmpty())
            button->setObjectName(actions[i].objectName);
        // The index is captured by value, so each button reports its own position in `actions`.
        connect(button, &QPushButton::clicked, this, [this, i] {
            _chosen = i;
            accept();
        });
        layout->addWidget(button);
    }
}

void BottomSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QWidget *w = parentWidget()) {
        const QRect r = w->geometry();
        const int width = qMin(r.width(), 560);
        // adjustSize runs first so height() reflects the contents before the sheet is placed flush
        // with the window's bottom edge. For example, a 1000-wide window gives width 560 and a
        // left offset of 220.
        adjustSize();
        setFixedWidth(width);
        move(r.x() + (r.width() - width) / 2, r.y() + r.height() - height());
    }
}

QCoro::Task<int> BottomSheet::choose()
{
    // If the sheet is destroyed while waiting, the guard becomes null and -1 is returned without
    // reading _chosen.
    QPointer<BottomSheet> self(this);
    open();
    co_await firstSignal<int>(this, &QDialog::finished);
    co_return self ? self->_chosen : -1;
}

QCoro::Task<int> BottomSheet::choose(QWidget *parent, const QString &title, const QList<Action> &actions)
{
    auto *sheet = new BottomSheet(parent, title, actions);
    const int chosen = co_await sheet->choose();
    sheet->deleteLater();
    co_return chosen;
}
