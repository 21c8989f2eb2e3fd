/*
 * Builds each JSON header pair once, on first use, and hands out references that stay valid until
 * the process ends.
 */
#include "zel/http/HeaderPair.h"

namespace zel::http {

const HeaderPair& acceptJsonHeader()
{
    static const HeaderPair pair{"Accept", "application/json"};
    return pair;
}

const HeaderPair& contentTypeJsonHeader()
{
    static const HeaderPair pair{"Content-Type", "application/json"};
    return pair;
}

} // namespace zel::http
