// The updater's entry point.

#include "zel/updater/StartUp.h"

int main(int argc, char** argv)
{
    return zel::updater::run(argc, argv);
}
