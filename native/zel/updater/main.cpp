// The updater's entry point.

#include "zel/fundamentals/StandardStreams.h"
#include "zel/updater/StartUp.h"

int main(int argc, char** argv)
{
    zel::fundamentals::openClosedStandardStreams();
    return zel::updater::run(argc, argv);
}
