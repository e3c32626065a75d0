#pragma once

#include "services/api_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>

// The passes that push every pending product (sync state "synced" 0 or
// absent) to the service, one product at a time, newest first.
class AutoSyncService
{
public:
    // Called with the 1-based number of the product being pushed and the
    // number of pending products.
    using ItemProgress = std::function<void(int, int)>;

    // True when the row still has to be pushed ("synced" absent, null or not 1).
    static bool isPending(const QVariantMap &product);

    // Pushes every pending product silently; failures are swallowed and the
    // pass goes on with the next product.
    static QCoro::Task<void> syncPendingItems();

    // Pushes every pending product, reporting progress, and returns the
    // report text for the "Sync Report" dialog: "All local items are already
    // synced.", "Success! Synced N items to Hostinger." or "Synced S/N
    // items.\nLast Error: " + the last SyncError::text(), translated. A
    // failure to read the local products propagates (DatabaseError).
    static QCoro::Task<QString> forceManualSync(ApiService::PushProgress onProgress = {},
                                                ItemProgress onItem = {});
};
