#pragma once

#include <QWidget>

class QStackedLayout;

// Shows one of two complete layouts by the width it is given: the wide one
// from 600 logical pixels on, the narrow one below.
class ResponsiveLayout : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBreakpoint = 600;

    ResponsiveLayout(QWidget *narrowBody, QWidget *wideBody, QWidget *parent = nullptr);

    static bool isWideFor(int width) { return width >= kBreakpoint; }
    bool isWide() const { return _wide; }
    QWidget *narrowBody() const { return _narrow; }
    QWidget *wideBody() const { return _wideBody; }

signals:
    void modeChanged(bool wide);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(int width);

    QWidget *_narrow;
    QWidget *_wideBody;
    QStackedLayout *_layout;
    bool _wide = true;
};
