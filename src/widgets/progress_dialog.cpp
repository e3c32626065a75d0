/*
 * A window-modal progress panel whose bar is either busy, with a range of 0 to 0, or on a 0 to
 * 1000 scale fed by a fraction. When it is built cancellable it adds a Cancel button, and a click,
 * Escape or a close of the window all go through that button. The button sets the cancelled flag,
 * disables itself and emits cancelRequested. The panel refuses every close event, so only its
 * owner's code hides or deletes it.
 */
#include "widgets/progress_dialog.h"

#include "l10n/app_locale_controller.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// The dialog is parented to the top-level window of the given widget rather than to the widget
// itself, so window modality covers that whole window. A null parent leaves the dialog without a
// parent.
ProgressDialog::ProgressDialog(QWidget *parent, const QString &title, bool cancellable)
    : QDialog(parent ? parent->window() : nullptr)
    , _status(new QLabel(this))
    , _bar(new QProgressBar(this))
    , _detail(new QLabel(this))
    , _cancellable(cancellable)
{
    setObjectName(QStringLiteral("progressDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    _status->setObjectName(QStringLiteral("progressStatus"));
    _status->setWordWrap(true);
    _detail->setObjectName(QStringLiteral("progressDetail"));
    _detail->setStyleSheet(QStringLiteral("color: #616161;"));
    _bar->setObjectName(QStringLiteral("progressBar"));
    // It starts busy: a range of 0 to 0 makes QProgressBar animate without a value, which matches
    // the initial _fraction of -1.
    _bar->setRange(0, 0);
    _bar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_status);
    layout->addWidget(_bar);
    layout->addWidget(_detail);
    if (cancellable) {
        _cancel = new QPushButton(::tr(QStringLiteral("Cancel")), this);
        _cancel->setObjectName(QStringLiteral("progressCancel"));
        // Disabling the button on the first click means cancelRequested is emitted at most once,
        // because Escape and close only click an enabled button.
        connect(_cancel, &QPushButton::clicked, this, [this] {
            _cancelled = true;
            _cancel->setEnabled(false);
            emit cancelRequested();
        });
        layout->addWidget(_cancel, 0, Qt::AlignRight);
    }
    _status->setText(::tr(QStringLiteral("Please wait...")));
}

void ProgressDialog::setProgress(const QString &status, double fraction, const QString &detail)
{
    _status->setText(status);
    _detail->setText(detail);
    _fraction = fraction;
    // Any negative fraction selects the busy bar. Otherwise the bar shows the fraction clamped to
    // 0..1 in thousandths: 0.4567 gives 456 and 1.7 gives 1000. _fraction keeps the value as it
    // was passed.
    if (fraction < 0) {
        _bar->setRange(0, 0);
    } else {
        _bar->setRange(0, 1000);
        _bar->setValue(int(qBound(0.0, fraction, 1.0) * 1000));
    }
}

QString ProgressDialog::statusText() const
{
    return _status->text();
}

QString ProgressDialog::detailText() const
{
    return _detail->text();
}

void ProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape cancels only work that can be cancelled; it never just hides the panel.
    if (event->key() == Qt::Key_Escape) {
        // Without a cancel button, or after cancelling, Escape is still accepted and does nothing,
        // so QDialog never rejects the panel.
        if (_cancel && _cancel->isEnabled())
            _cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (_cancellable && _cancel && _cancel->isEnabled())
        _cancel->click();
    // The event is ignored whether or not a cancel was requested, so the window stays open until
    // the running work takes it down.
    event->ignore();
}
