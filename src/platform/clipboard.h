#pragma once

#include <QString>

// The system clipboard.
class Clipboard
{
public:
    static void setText(const QString &text);
    static QString text();
};
