/*
 * Forwards share requests to one installable handler, or returns an error text while no handler is
 * set.
 */
#include "platform/share_service.h"

namespace {
ShareService::Handler &slot()
{
    static ShareService::Handler h;
    return h;
}
} // namespace

QCoro::Task<QString> ShareService::shareFile(QString path, QString subject)
{
    if (!slot())
        co_return QStringLiteral("Sharing is not available");
    co_return co_await slot()(std::move(path), std::move(subject));
}

void ShareService::setHandler(Handler handler)
{
    slot() = std::move(handler);
}
