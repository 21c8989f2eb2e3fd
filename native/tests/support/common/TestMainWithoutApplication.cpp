// The main of tests that build a program's own application object, one at a time: like the common
// one, but without an application object of its own.

#include "tests/support/common/TestRunWithoutApplication.h"

int main(int argc, char* argv[])
{
    return zel::test_support::runTestsWithoutApplication(argc, argv);
}
