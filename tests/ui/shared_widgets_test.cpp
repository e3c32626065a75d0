/*
 * Checks the shared dialogs and notices: snack bars, confirm dialogs, bottom sheets, progress
 * dialogs and the share and launch helpers. Dialogs are opened as QCoro tasks whose results land
 * in QCoro::connect callbacks, while the test keeps the event loop turning with the QTRY macros or
 * TestEnv::spinUntil. Buttons are found by object name or by their text and clicked like a user
 * would.
 */
#include "support/test_env.h"

#include "platform/clipboard.h"
#include "platform/desktop_launcher.h"
#include "platform/share_service.h"
#include "platform/ui/share_sheet.h"
#include "widgets/bottom_sheet.h"
#include "widgets/modal_dialog.h"
#include "widgets/progress_dialog.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

// The views every screen shares: they must report the user's choice and
// never block the event loop while they wait for it.
class SharedWidgetsTest : public QObject
{
    Q_OBJECT

    // Clicks the button named `name` in the first visible top-level dialog.
    static bool clickInDialog(const QString &name)
    {
        // topLevelWidgets also lists hidden ones; skipping them keeps a dialog closed earlier from
        // being clicked.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *b = w->findChild<QPushButton *>(name)) {
                b->click();
                return true;
            }
        }
        // False while no dialog holds the button yet, so callers poll with QTRY_VERIFY until it
        // appears.
        return false;
    }

private slots:
    void snackBarReplacesTheShownOneAndExpires()
    {
        QWidget window;
        window.resize(500, 400);
        window.show();
        // A second bar replaces the first: current() moves to the new one and the first is
        // deleted, which the QPointer guard detects.
        SnackBar *first = SnackBar::show(&window, QStringLiteral("Saved"), SnackBar::Kind::Success, 150);
        QPointer<SnackBar> guard(first);
        SnackBar *second = SnackBar::error(&window, QStringLiteral("Failed"));
        QCOMPARE(SnackBar::current(), second);
        QCOMPARE(second->kind(), SnackBar::Kind::Error);
        QTRY_VERIFY(!guard);
        // The bar is placed inside the window, its bottom edge no lower than the window's height.
        QVERIFY(second->geometry().bottom() <= window.height());
        QVERIFY(SnackBar::colorFor(SnackBar::Kind::Success) != SnackBar::colorFor(SnackBar::Kind::Error));
        QVERIFY(SnackBar::colorFor(SnackBar::Kind::Warning) != SnackBar::colorFor(SnackBar::Kind::Error));
    }

    void confirmDialogReportsTheChoice()
    {
        QWidget window;
        window.show();
        bool answer = false, done = false;
        // confirm returns a task of bool; "Delete" is used both as title and as the confirm button
        // label, "Keep" as the other button.
        QCoro::connect(ModalDialog::confirm(&window, QStringLiteral("Delete"), QStringLiteral("Sure?"),
                                            QStringLiteral("Delete"), QStringLiteral("Keep")),
                       &window, [&](bool r) {
                           answer = r;
                           done = true;
                       });
        // The dialog is open while the event loop keeps running.
        ModalDialog *dialog = nullptr;
        // The double parentheses allow the assignment inside the condition; QTRY polls until the
        // dialog exists.
        QTRY_VERIFY((dialog = window.findChild<ModalDialog *>()));
        QVERIFY(!done);
        QVERIFY(dialog);
        // Clicks the button labelled "Delete", the confirming one, so the result below must be
        // true.
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Delete"))
                b->click();
        }
        QVERIFY(TestEnv::spinUntil([&] { return done; }));
        QVERIFY(answer);
    }

    void bottomSheetGivesTheChosenIndexOrMinusOne()
    {
        QWidget window;
        window.resize(400, 600);
        window.show();
        // Each action gives a label, an empty second field and the object name that clickInDialog
        // looks for.
        const QList<BottomSheet::Action> actions = {{QStringLiteral("PDF"), {}, QStringLiteral("pdfAction")},
                                                    {QStringLiteral("Excel"), {}, QStringLiteral("excelAction")}};
        // -2 marks "no answer yet", because -1 is itself a possible answer: the sheet was
        // dismissed.
        int chosen = -2;
        QCoro::connect(BottomSheet::choose(&window, QStringLiteral("Export"), actions), &window,
                       [&](int i) { chosen = i; });
        // excelAction is the second entry, so the result must be index 1.
        QTRY_VERIFY(clickInDialog(QStringLiteral("excelAction")));
        QVERIFY(TestEnv::spinUntil([&] { return chosen != -2; }));
        QCOMPARE(chosen, 1);

        chosen = -2;
        auto *sheet = new BottomSheet(&window, QString(), actions);
        QCoro::connect(sheet->choose(), &window, [&](int i) { chosen = i; });
        // Rejecting the sheet without a choice resolves the task with -1.
        sheet->reject(); // Escape or a click outside
        QVERIFY(TestEnv::spinUntil([&] { return chosen != -2; }));
        QCOMPARE(chosen, -1);
        delete sheet;
    }

    void progressDialogShowsFractionAndCancelsOnlyWhenAllowed()
    {
        QWidget window;
        window.show();
        ProgressDialog plain(&window, QStringLiteral("Export"));
        plain.show();
        // 0.5 is the fraction done; the third argument is the detail line read back below.
        plain.setProgress(QStringLiteral("Uploading a.jpg..."), 0.5, QStringLiteral("1.50 MB/s"));
        QCOMPARE(plain.statusText(), QStringLiteral("Uploading a.jpg..."));
        QCOMPARE(plain.detailText(), QStringLiteral("1.50 MB/s"));
        // This dialog was made without the cancellable flag, so Escape must neither hide nor
        // cancel it.
        QTest::keyClick(&plain, Qt::Key_Escape);
        QVERIFY(plain.isVisible()); // long work is not hidden by Escape
        QVERIFY(!plain.wasCancelled());

        // The third argument true makes this one cancellable.
        ProgressDialog cancellable(&window, QStringLiteral("Sync"), true);
        cancellable.show();
        int requests = 0;
        connect(&cancellable, &ProgressDialog::cancelRequested, this, [&] { ++requests; });
        QTest::keyClick(&cancellable, Qt::Key_Escape);
        // The second Escape must not ask again: cancelRequested fires once and wasCancelled stays
        // set.
        QTest::keyClick(&cancellable, Qt::Key_Escape);
        QCOMPARE(requests, 1);
        QVERIFY(cancellable.wasCancelled());
    }

    void shareSheetActions()
    {
        QTemporaryDir dir;
        // The file name contains shell characters, so the path must reach the clipboard and the
        // command unchanged.
        const QString path = dir.filePath(QStringLiteral("report; rm -rf ~.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        f.close();
        // Copy path puts the absolute path on the clipboard.
        QCOMPARE(ShareSheet::perform(ShareSheet::CopyPath, path, QStringLiteral("Report")), QString());
        QCOMPARE(Clipboard::text(), path);
        // The e-mail command passes the file as one argument, never through a shell.
        const QStringList cmd = DesktopLauncher::emailCommand(path, QStringLiteral("Daily \"report\""));
        // The path is the last argument and the subject, quotes included, is one argument of its
        // own.
        QCOMPARE(cmd.first(), QStringLiteral("xdg-email"));
        QCOMPARE(cmd.last(), path);
        QVERIFY(cmd.contains(QStringLiteral("Daily \"report\"")));
        // Files that are gone are reported, not opened.
        QVERIFY(!DesktopLauncher::open(dir.filePath(QStringLiteral("missing.pdf"))));
        QVERIFY(!ShareSheet::perform(ShareSheet::Open, dir.filePath(QStringLiteral("missing.pdf")), QString()).isEmpty());
        // Even with no parent widget, show reports the missing file through its task's result.
        QVERIFY(!QCoro::waitFor(ShareSheet::show(nullptr, dir.filePath(QStringLiteral("missing.pdf")), QString())).isEmpty());
    }

    void shareServiceWithoutWindowSaysSo()
    {
        // An empty handler stands for no window; shareFile must then resolve with a non-empty
        // message rather than an empty one.
        ShareService::setHandler({});
        QVERIFY(!QCoro::waitFor(ShareService::shareFile(QStringLiteral("/tmp/x"), QStringLiteral("s"))).isEmpty());
    }
};

BOOTHMARK_TEST_MAIN(SharedWidgetsTest)
#include "shared_widgets_test.moc"
