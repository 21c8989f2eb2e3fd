/*
 * Resolves the listed SDL calls by name at run time and hands out one table of them, shared by the
 * whole process.
 */
#include "platform/sony_pad/SdlFunctions.h"

#include <dlfcn.h>

namespace platform::sony_pad {
namespace {

// The name of SDL 2's run-time library, the one its development files link to.
constexpr const char* sdlLibraryName = "libSDL2-2.0.so.0";

bool loadSdlFunctions(SdlFunctions& functions)
{
    void* library = ::dlopen(sdlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    // A missing call clears this for good, though the remaining names are still looked up.
    bool complete = true;
#define ZEL_SDL_PAD_RESOLVE(name)                                                                                      \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                                     \
    complete = complete && functions.name != nullptr;
    ZEL_SDL_PAD_FUNCTIONS(ZEL_SDL_PAD_RESOLVE)
#undef ZEL_SDL_PAD_RESOLVE
    return complete;
}

} // namespace

const SdlFunctions* sdlFunctions()
{
    static SdlFunctions functions;
    // Runs once, even with several threads; a failed load is remembered and not tried again.
    static const bool loaded = loadSdlFunctions(functions);
    return loaded ? &functions : nullptr;
}

} // namespace platform::sony_pad
