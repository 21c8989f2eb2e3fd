#include "zel/updater_components/InstalledFileMode.h"

#include <fstream>
#include <string>

namespace zel::updater_components {
namespace {

constexpr unsigned fileMode = 0644;
constexpr unsigned programMode = 0755;
// When the umask cannot be read: the usual one, which takes every write bit but the owner's.
constexpr unsigned usualUmask = 022;

// Read, not set: setting it to learn it would let another thread create a file without it.
unsigned readUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777U;
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return usualUmask;
}

} // namespace

std::filesystem::perms installedFileMode(bool executable)
{
    static const unsigned umask = readUmask();
    return static_cast<std::filesystem::perms>((executable ? programMode : fileMode) & ~umask);
}

bool hasExecuteBit(std::filesystem::perms permissions) noexcept
{
    using std::filesystem::perms;
    return (permissions & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

} // namespace zel::updater_components
