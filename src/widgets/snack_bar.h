#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

// A short message at the bottom of the window that goes away by itself
// (4 seconds unless told otherwise). A new message replaces the one shown.
class SnackBar : public QLabel
{
    Q_OBJECT
public:
    enum class Kind { Info, Success, Error, Warning };

    static constexpr int kDefaultDurationMs = 4000;

    // Shows `text` (already translated) over the window that holds `context`
    // (the root navigator's window when context is nullptr).
    static SnackBar *show(QWidget *context, const QString &text, Kind kind = Kind::Info,
                          int durationMs = kDefaultDurationMs);
    static SnackBar *success(QWidget *context, const QString &text) { return show(context, text, Kind::Success); }
    static SnackBar *error(QWidget *context, const QString &text) { return show(context, text, Kind::Error); }
    static SnackBar *warning(QWidget *context, const QString &text) { return show(context, text, Kind::Warning); }

    // The snack bar on screen, if any, and how many were shown in this process.
    static SnackBar *current();
    static int shownCount();

    Kind kind() const { return _kind; }
    static QString colorFor(Kind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, Kind kind, int durationMs);
    void place();

    Kind _kind;
    QTimer *_timer;
};
