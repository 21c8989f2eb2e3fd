// Stands in for any program a test starts to see what it inherits: appends one line to the file
// named by its first argument with the descriptors it was given besides its standard streams, one
// with its soft descriptor limit to the file that ZEL_DESCRIPTOR_LIMIT_RECORD names when that is
// set, and one with the signals it was started with blocked and ignored to the file that
// ZEL_SIGNAL_STATE_RECORD names when that is set (see OpenDescriptors.h), then exits with 0 (with
// 120 when it has no file or cannot write to one).

#include "tests/support/inherited_descriptors/OpenDescriptors.h"

int main(int argc, char* argv[])
{
    if (argc < 2 || !zel::test_support::recordNonStandardDescriptors(argv[1])
        || !zel::test_support::recordSoftDescriptorLimit() || !zel::test_support::recordSignalState()) {
        return 120;
    }
    return 0;
}
