/*
 * Presents a modal dialog for one file and carries out the chosen action. show checks that the
 * path names a file, builds a dialog with five buttons and awaits the user's choice. It passes
 * that choice to perform, which calls the desktop launcher or the clipboard and returns an error
 * text. install registers show as the ShareService handler and parents the dialog to the root
 * navigator's window when one exists.
 */
#include "platform/ui/share_sheet.h"

#include "app/navigator.h"
#include "l10n/app_locale_controller.h"
#include "platform/clipboard.h"
#include "platform/desktop_launcher.h"
#include "platform/share_service.h"
#include "widgets/modal_dialog.h"
#include "widgets/snack_bar.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

QString ShareSheet::perform(Choice choice, const QString &path, const QString &subject)
{
    switch (choice) {
    case Open:
        return DesktopLauncher::open(path) ? QString() : ::tr(QStringLiteral("Could not open the file."));
    case ShowInFolder:
        return DesktopLauncher::showInFolder(path) ? QString() : ::tr(QStringLiteral("Could not open the file."));
    case Email:
        return DesktopLauncher::emailWithAttachment(path, subject)
                   ? QString()
                   : ::tr(QStringLiteral("Could not start the e-mail program."));
    case CopyPath:
        // The absolute path is copied, so a relative path still points at the file elsewhere. This
        // choice never returns an error text.
        Clipboard::setText(QFileInfo(path).absoluteFilePath());
        return {};
    case Cancelled:
        break;
    }
    return {};
}

QCoro::Task<QString> ShareSheet::show(QWidget *parent, QString path, QString subject)
{
    // A missing file is the only error returned to the caller. Failures of the chosen action go to
    // a snack bar, and the result stays empty.
    if (!QFileInfo(path).isFile())
        co_return QStringLiteral("File not found: ") + path;
    auto *dialog = new ModalDialog(parent, subject.isEmpty() ? ::tr(QStringLiteral("Share")) : subject);
    dialog->setObjectName(QStringLiteral("shareSheet"));
    auto *name = new QLabel(QFileInfo(path).fileName(), dialog);
    name->setObjectName(QStringLiteral("shareFileName"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(name);
    dialog->addButton(::tr(QStringLiteral("Cancel")), Cancelled);
    dialog->addButton(::tr(QStringLiteral("Copy Path")), CopyPath)->setObjectName(QStringLiteral("shareCopyPath"));
    dialog->addButton(::tr(QStringLiteral("Send by E-mail")), Email)->setObjectName(QStringLiteral("shareEmail"));
    dialog->addButton(::tr(QStringLiteral("Show in Folder")), ShowInFolder)->setObjectName(QStringLiteral("shareShowInFolder"));
    dialog->addButton(::tr(QStringLiteral("Open")), Open, true)->setObjectName(QStringLiteral("shareOpen"));
    // The parent may close while the dialog runs. The QPointer then turns null, so the snack bar
    // below is not given a destroyed widget.
    QPointer<QWidget> context(parent);
    const int choice = co_await dialog->run();
    dialog->deleteLater();
    // The dialog's integer is cast back to a Choice. Cancelled (0) does nothing and returns an
    // empty text.
    const QString error = perform(Choice(choice), path, subject);
    if (!error.isEmpty())
        SnackBar::error(context, error);
    else if (choice == CopyPath)
        SnackBar::success(context, ::tr(QStringLiteral("Path copied")));
    co_return QString();
}

void ShareSheet::install()
{
    ShareService::setHandler([](QString path, QString subject) -> QCoro::Task<QString> {
        // Without a root navigator the dialog gets no parent.
        QWidget *parent = Navigator::root() ? Navigator::root()->window() : nullptr;
        co_return co_await ShareSheet::show(parent, std::move(path), std::move(subject));
    });
}
