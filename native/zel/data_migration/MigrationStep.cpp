/*
 * Lets a step run only from a strictly older version; its condition, if set, is asked last.
 */
#include "zel/data_migration/MigrationStep.h"

namespace zel::data_migration {

bool MigrationStep::appliesTo(const fundamentals::Version& previousVersion) const
{
    return previousVersion < version && (!condition.hasValue() || condition.value()(previousVersion, *this));
}

} // namespace zel::data_migration
