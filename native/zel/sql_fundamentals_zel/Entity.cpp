/*
 * Gives retrieve, store, remove and exists defaults that throw, so a record class overrides just
 * the operations it supports, while the modification hook does nothing by default.
 */
#include "zel/sql_fundamentals_zel/Entity.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace zel::sql_fundamentals_zel {
namespace {

[[noreturn]] void throwNotImplemented(const Entity& entity, const char* operation)
{
    throw std::logic_error("Entity '" + entityTypeName(entity) + "' does not implement " + operation + ".");
}

} // namespace

OperationOutcome Entity::retrieve(DatabaseSession& /*session*/)
{
    throwNotImplemented(*this, "retrieve");
}

OperationOutcome Entity::store(DatabaseSession& /*session*/) const
{
    throwNotImplemented(*this, "store");
}

OperationOutcome Entity::remove(DatabaseSession& /*session*/)
{
    throwNotImplemented(*this, "remove");
}

bool Entity::exists(DatabaseSession& /*session*/) const
{
    throwNotImplemented(*this, "exists");
}

void Entity::onModified() const { }

std::string entityTypeName(const Entity& entity)
{
    // Entity is polymorphic, so typeid looks through the reference and yields the derived record's
    // type.
    const char* mangled = typeid(entity).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled{
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free};
    // If demangling fails, the raw name still gives the message something to show.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

} // namespace zel::sql_fundamentals_zel
