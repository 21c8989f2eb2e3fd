// The game launcher's entry point.

#include "zel/error_handling/DebugInformationReading.h"
#include "zel/fundamentals/ProgramSignals.h"
#include "zel/fundamentals/StandardStreams.h"
#include "zel/launcher/StartUp.h"

int main(int argc, char** argv)
{
    // Before anything can crash or start a thread, whatever mask the caller gave.
    zel::fundamentals::takeProgramSignals();
    zel::fundamentals::openClosedStandardStreams();
    // Reading it would stall the browser engine's library loads and thread starts while the page
    // comes up; the application lets it go once its start is over.
    zel::error_handling::holdDebugInformationReading();
    return zel::launcher::run(argc, argv);
}
