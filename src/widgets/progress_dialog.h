#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// A window-modal panel for long work: a status line, a bar (a fraction
// from 0 to 1, or busy when unknown) and a detail line, with an optional
// cancel button. The work itself runs asynchronously and updates it.
class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    ProgressDialog(QWidget *parent, const QString &title, bool cancellable = false);

    // fraction < 0 shows a busy bar.
    void setProgress(const QString &status, double fraction, const QString &detail = QString());
    QString statusText() const;
    QString detailText() const;
    double fraction() const { return _fraction; }
    bool wasCancelled() const { return _cancelled; }

signals:
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *_status;
    QProgressBar *_bar;
    QLabel *_detail;
    QPushButton *_cancel = nullptr;
    double _fraction = -1;
    bool _cancelled = false;
    bool _cancellable;
};
