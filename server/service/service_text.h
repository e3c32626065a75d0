#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Checks and normal forms for what clients send.
namespace ServiceText {

// Trimmed and lower-cased.
QString normalizeEmail(const QString &email);
// A plausible address: one "@" with text on both sides, a dot in the domain,
// no blanks or control characters, at most 254 characters.
bool isValidEmail(const QString &email);
// No control characters (line breaks allowed when `multiLine`), at most `maxLength` characters.
bool isCleanText(const QString &text, int maxLength, bool multiLine = false);
// Case-insensitive comparison form of a security answer: trimmed, lower-cased.
QString normalizeAnswer(const QString &answer);
// "yyyy-MM-dd HH:mm:ss" in UTC.
QString formatTime(qint64 msSinceEpoch);

// The folder levels of an upload folder "uploads/<level>/<level>/...": each
// level made of ASCII letters, digits, "_", "-" and "."; never "." or "..";
// empty levels (doubled or trailing slashes) are skipped. nullopt when refused.
std::optional<QStringList> parseUploadFolder(const QString &path);
bool isSafeFolderLevel(const QString &level);
// The stored name of an uploaded file: the text after the last "\" and then
// after the last "/". nullopt when that is empty, "." or "..", longer than
// 200 characters, or holds control characters.
std::optional<QString> uploadFileName(const QString &clientName);
// Replaces every character other than ASCII letters, digits, "_", "-" and "."
// with "_" (the client's folder rule).
QString folderSafe(const QString &text);

} // namespace ServiceText
