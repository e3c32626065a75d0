#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QVBoxLayout;

// Window-modal dialogs that never block the event loop: they are opened
// and awaited. Texts are passed already translated.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    ModalDialog(QWidget *parent, const QString &title);

    // The body where callers add their own widgets.
    QVBoxLayout *body() const { return _body; }
    // Adds a button that closes the dialog with `code`; returns it.
    QPushButton *addButton(const QString &text, int code, bool isDefault = false);

    // Opens the dialog and completes with the code it was closed with
    // (QDialog::Rejected for Escape or the window's close button).
    QCoro::Task<int> run();

    // Message with one "OK" button.
    static QCoro::Task<void> inform(QWidget *parent, const QString &title, const QString &text);
    // Question with confirm and cancel buttons; true when confirmed.
    static QCoro::Task<bool> confirm(QWidget *parent, const QString &title, const QString &text,
                                     const QString &confirmText, const QString &cancelText);

private:
    QVBoxLayout *_body;
    QDialogButtonBox *_buttons;
};
