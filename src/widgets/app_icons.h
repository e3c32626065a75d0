#pragma once

#include <QColor>
#include <QIcon>

// Small line icons drawn in code, so the interface needs no icon theme.
class AppIcons
{
public:
    enum Kind { AddCircle, PhotoLibrary, Handyman, Group, Settings, Back };
    static QIcon icon(Kind kind, const QColor &color = QColor(0x61, 0x61, 0x61), int size = 24);
};
