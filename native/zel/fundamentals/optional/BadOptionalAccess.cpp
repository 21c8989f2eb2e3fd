/*
 * Gives every BadOptionalAccess one fixed message, so throwers pass no text.
 */
#include "zel/fundamentals/optional/BadOptionalAccess.h"

namespace zel::fundamentals {

BadOptionalAccess::BadOptionalAccess()
    : TracedError("Optional has no value.")
{
}

} // namespace zel::fundamentals
