// The updater's entry point.

#include "zel/fundamentals/ProgramSignals.h"
#include "zel/fundamentals/StandardStreams.h"
#include "zel/updater/StartUp.h"

int main(int argc, char** argv)
{
    // Before anything can crash or start a thread, whatever mask the caller gave.
    zel::fundamentals::takeProgramSignals();
    zel::fundamentals::openClosedStandardStreams();
    return zel::updater::run(argc, argv);
}
