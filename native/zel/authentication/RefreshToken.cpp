/*
 * Gives the token store interface's virtual destructor its one out-of-line definition.
 */
#include "zel/authentication/RefreshToken.h"

namespace zel::authentication {

RefreshToken::~RefreshToken() = default;

} // namespace zel::authentication
