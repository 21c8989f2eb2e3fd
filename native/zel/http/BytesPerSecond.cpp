/*
 * Registers the transfer rate with Qt once, so that queued signals can carry it.
 */
#include "zel/http/BytesPerSecond.h"

namespace zel::http {

int registerBytesPerSecondMetaType()
{
    static const int id = qRegisterMetaType<BytesPerSecond>("zel::http::BytesPerSecond");
    return id;
}

} // namespace zel::http
