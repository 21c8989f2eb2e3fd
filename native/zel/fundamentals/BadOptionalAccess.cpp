/*
 * Sets the fixed message of the error that an empty Optional throws.
 */
#include "zel/fundamentals/BadOptionalAccess.h"

namespace zel::fundamentals {

BadOptionalAccess::BadOptionalAccess()
    : TracedError("Optional has no value.")
{
}

} // namespace zel::fundamentals
