// The updater's entry point: prints its version.

#include <iostream>

int main()
{
    std::cout << "ZELupdater " << ZEL_VERSION << '\n';
    return 0;
}
