/*
 * Validates and normalises text that clients send: e-mail addresses, free text, security answers,
 * upload folder paths and uploaded file names, plus a UTC timestamp formatter. The functions keep
 * no state and can be called in any order. parseUploadFolder checks every non-empty level with
 * isSafeFolderLevel. folderSafe uses the same ASCII set as isSafeFolderLevel, but it replaces
 * characters instead of refusing them.
 */
#include "service_text.h"

#include <QDateTime>

namespace ServiceText {

QString normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool isValidEmail(const QString &email)
{
    if (email.isEmpty() || email.size() > 254)
        return false;
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at == email.size() - 1)
        return false;
    const QString domain = email.mid(at + 1);
    if (!domain.contains(QLatin1Char('.')) || domain.startsWith(QLatin1Char('.')) || domain.endsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : email) {
        // Blanks, control characters and the listed punctuation are refused anywhere, the local
        // part included.
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

bool isCleanText(const QString &text, int maxLength, bool multiLine)
{
    if (text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        // Tab, CR and LF fall into Other_Control, so they pass only in multi-line mode; any other
        // control character fails in both modes. The length limit counts UTF-16 code units.
        if (c.category() == QChar::Other_Control) {
            if (multiLine && (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')))
                continue;
            return false;
        }
    }
    return true;
}

QString normalizeAnswer(const QString &answer)
{
    return answer.trimmed().toLower();
}

QString formatTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool isSafeFolderLevel(const QString &level)
{
    // These words are checked before the loop because "." and ".." are made only of allowed
    // characters.
    if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String("..") || level.size() > 120)
        return false;
    for (const QChar c : level) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QStringList> parseUploadFolder(const QString &path)
{
    static const QString prefix = QStringLiteral("uploads");
    if (path.size() > 600)
        return std::nullopt;
    // "uploads" must be a whole first segment: "uploadsX" fails, while "uploads" alone gives an
    // empty list.
    if (path != prefix && !path.startsWith(prefix + QLatin1Char('/')))
        return std::nullopt;
    QStringList levels;
    // The remainder starts with "/", so the split gives a leading empty part; e.g. "uploads/a//b/"
    // splits to "", "a", "", "b", "" and yields a, b.
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (!isSafeFolderLevel(part))
            return std::nullopt;
        levels << part;
    }
    // The depth limit applies after empty parts are skipped, so only real levels count.
    if (levels.size() > 8)
        return std::nullopt;
    return levels;
}

std::optional<QString> uploadFileName(const QString &clientName)
{
    // lastIndexOf gives -1 when the character is absent, and +1 then keeps the whole string; e.g.
    // "C:\x\y/z.txt" becomes "y/z.txt", then "z.txt".
    QString name = clientName.mid(clientName.lastIndexOf(QLatin1Char('\\')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200)
        return std::nullopt;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.unicode() == 0)
            return std::nullopt;
    }
    return name;
}

QString folderSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        // Each character maps to exactly one output character, so the lengths stay equal; e.g. "a
        // b/c" becomes "a_b_c".
        out += ok ? c : QLatin1Char('_');
    }
    return out;
}

} // namespace ServiceText
