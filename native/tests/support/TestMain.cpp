// The main of every test executable: a Qt application object, and folder roots that point
// into a temporary folder for the whole run.

#include "tests/support/IsolatedFolderRoots.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::IsolatedFolderRoots roots;
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
