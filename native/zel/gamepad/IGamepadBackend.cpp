/*
 * Keeps the allocator for derived backends and sets no Qt parent, as a unique_ptr owns them.
 */
#include "zel/gamepad/IGamepadBackend.h"

#include <utility>

namespace zel::gamepad {

IGamepadBackend::IGamepadBackend(ControllerIdAllocator controllerIdAllocator)
    : QObject(nullptr)
    , m_controllerIdAllocator(std::move(controllerIdAllocator))
{
}

} // namespace zel::gamepad
