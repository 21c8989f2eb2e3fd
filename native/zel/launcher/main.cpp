// The game launcher's entry point.

#include "zel/launcher/StartUp.h"

int main(int argc, char** argv)
{
    return zel::launcher::run(argc, argv);
}
