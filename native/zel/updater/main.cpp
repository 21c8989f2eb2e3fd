// The updater. Its strategies grow here as the updater's parts arrive.

#include <iostream>

int main()
{
    std::cout << "ZELupdater " << ZEL_VERSION << '\n';
    return 0;
}
