#pragma once

#include <QString>

// Identifiers of new products and chat messages: the current time in
// milliseconds since 1970, "-", and a random number from 0 to 999999
// ("1709647629123-48213"). Servers and tables treat it as opaque text.
class IdService
{
public:
    static QString generateUuid();
};
