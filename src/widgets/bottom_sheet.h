#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QIcon>
#include <QList>

class QVBoxLayout;

// A panel of choices that slides up from the bottom of the window. Each
// action is a row; Escape or a click outside dismisses it.
class BottomSheet : public QDialog
{
    Q_OBJECT
public:
    struct Action {
        QString text; // already translated
        QIcon icon;
        QString objectName;
    };

    BottomSheet(QWidget *parent, const QString &title, const QList<Action> &actions);

    // Opens the sheet; completes with the index of the chosen action, or -1.
    QCoro::Task<int> choose();
    static QCoro::Task<int> choose(QWidget *parent, const QString &title, const QList<Action> &actions);

protected:
    void showEvent(QShowEvent *event) override;

private:
    int _chosen = -1;
};
