// The main of the tests that build the launcher's own application object together with its
// window in a real Qt WebEngine: prepared for Chromium, without an application object of its own
// and without proxies. CTest starts it under Xvfb. A new run for an entry (ProgramEntries.h) runs it
// at once, in the roots of the test that started it and without Chromium's preparation.

#include "tests/support/common/TestRunWithoutApplication.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QCoreApplication>

int main(int argc, char* argv[])
{
    return zel::test_support::runTestsWithoutApplication(argc, argv, [] {
        zel::test_support::prepareWebEngineForTests();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    });
}
