#pragma once

// Ownership of Qt objects that may live on another thread: the last owner hands the object to
// deferred deletion, so it is destroyed by the event loop of the thread it belongs to and never
// while one of its own signals is being delivered.

#include <QtCore/QObject>

#include <memory>
#include <utility>

namespace zel::fundamentals {

struct DeleteLater {
    void operator()(QObject* object) const noexcept
    {
        if (object != nullptr) {
            object->deleteLater();
        }
    }
};

template <typename T>
using SharedQtPtr = std::shared_ptr<T>;

template <typename T>
using UniqueQtPtr = std::unique_ptr<T, DeleteLater>;

// Takes the object (which should have no Qt parent) into shared ownership.
template <typename T>
[[nodiscard]] SharedQtPtr<T> makeSharedQtPtr(T* object)
{
    return SharedQtPtr<T>(object, DeleteLater{});
}

// Creates the object, without parent, into shared ownership.
template <typename T, typename... Args>
[[nodiscard]] SharedQtPtr<T> createSharedQtPtr(Args&&... arguments)
{
    return makeSharedQtPtr(new T(std::forward<Args>(arguments)...));
}

template <typename T>
[[nodiscard]] UniqueQtPtr<T> makeUniqueQtPtr(T* object) noexcept
{
    return UniqueQtPtr<T>(object);
}

} // namespace zel::fundamentals
