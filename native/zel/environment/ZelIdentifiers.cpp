#include "zel/environment/ZelIdentifiers.h"

namespace zel::environment {

void registerIdentifierMetaTypes()
{
    qRegisterMetaType<ZelGameId>();
    qRegisterMetaType<ZelDlcId>();
    qRegisterMetaType<ZelGoodieId>();
}

} // namespace zel::environment
