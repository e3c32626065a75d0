/*
 * Turns a reply value into stored text, writing whole doubles as integer digits.
 */
#include "utils/reply_values.h"

namespace ReplyValues {

QString text(const QVariantMap &reply, const QString &key, const QString &fallback)
{
    const QVariant v = reply.value(key);
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // For example, 587.0 gives "587", while 2.5 falls through to toString().
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return v.toString();
}

} // namespace ReplyValues
