/*
 * Builds window-modal dialogs from a body layout and a button box in which each button closes the
 * dialog with its own code. run awaits the finished() signal instead of running a nested event
 * loop. inform and confirm put a label and buttons on a new dialog, await run, and then schedule
 * the dialog's deletion.
 */
#include "widgets/modal_dialog.h"

#include "l10n/app_locale_controller.h"

#include "utils/signal_awaiter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ModalDialog::ModalDialog(QWidget *parent, const QString &title)
    : QDialog(parent ? parent->window() : nullptr)
    , _body(new QVBoxLayout)
    , _buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("modalDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(_body);
    layout->addWidget(_buttons);
}

QPushButton *ModalDialog::addButton(const QString &text, int code, bool isDefault)
{
    auto *button = new QPushButton(text, this);
    // ActionRole buttons carry no standard accept or reject meaning. Only their clicked lambda
    // decides the result code.
    _buttons->addButton(button, QDialogButtonBox::ActionRole);
    button->setDefault(isDefault);
    // Non-default buttons lose autoDefault, so focusing them does not take Enter away from the
    // default button.
    button->setAutoDefault(isDefault);
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    return button;
}

QCoro::Task<int> ModalDialog::run()
{
    open();
    const std::optional<int> code = co_await firstSignal<int>(this, &QDialog::finished);
    // nullopt means the dialog was destroyed before finishing, and that counts as Rejected.
    co_return code.value_or(QDialog::Rejected);
}

QCoro::Task<void> ModalDialog::inform(QWidget *parent, const QString &title, const QString &text)
{
    auto *dialog = new ModalDialog(parent, title);
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(label);
    dialog->addButton(::tr(QStringLiteral("OK")), QDialog::Accepted, true);
    co_await dialog->run();
    dialog->deleteLater();
}

QCoro::Task<bool> ModalDialog::confirm(QWidget *parent, const QString &title, const QString &text,
                                       const QString &confirmText, const QString &cancelText)
{
    auto *dialog = new ModalDialog(parent, title);
    auto *label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    dialog->body()->addWidget(label);
    dialog->addButton(cancelText, QDialog::Rejected);
    // Confirm is the default button, so Enter confirms. Escape or the close button give Rejected,
    // which counts as cancel.
    dialog->addButton(confirmText, QDialog::Accepted, true);
    const int code = co_await dialog->run();
    dialog->deleteLater();
    co_return code == QDialog::Accepted;
}
