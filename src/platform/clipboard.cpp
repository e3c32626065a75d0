/*
 * Reads and writes clipboard text, doing nothing or giving an empty text when no clipboard is
 * available.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::setText(const QString &text)
{
    if (auto *cb = QGuiApplication::clipboard())
        cb->setText(text);
}

QString Clipboard::text()
{
    auto *cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}
