// The main of test executables that run a real Qt WebEngine: a widget application prepared for
// Chromium, and folder roots that point into a temporary folder for the whole run. CTest starts
// these executables under Xvfb.

#include "tests/support/IsolatedFolderRoots.h"
#include "tests/support/WebEngineTesting.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::IsolatedFolderRoots roots;
    zel::test_support::prepareWebEngineForTests();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
