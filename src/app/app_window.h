#pragma once

#include <QWidget>

class Navigator;

// The one top-level window; it holds the root navigator.
class AppWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AppWindow(QWidget *parent = nullptr);
    Navigator *navigator() const { return _navigator; }

private:
    Navigator *_navigator;
};
