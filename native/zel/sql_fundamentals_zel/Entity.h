#pragma once

#include "zel/sql_fundamentals_zel/DatabaseOperationResult.h"

#include <string>

namespace zel::sql_fundamentals_zel {

class DatabaseSession;

// A record of a table read through this layer. The records are filled from query rows; the
// operations an entity does not override throw std::logic_error naming the entity's type.
class Entity {
public:
    virtual ~Entity() = default;

    // Fills the entity from its row.
    virtual OperationOutcome retrieve(DatabaseSession& session);
    virtual OperationOutcome store(DatabaseSession& session) const;
    virtual OperationOutcome remove(DatabaseSession& session);
    [[nodiscard]] virtual bool exists(DatabaseSession& session) const;
    // Called after a store that inserted, updated or removed a row.
    virtual void onModified() const;

protected:
    Entity() = default;
    Entity(const Entity&) = default;
    Entity(Entity&&) = default;
    Entity& operator=(const Entity&) = default;
    Entity& operator=(Entity&&) = default;
};

// The readable name of the entity's dynamic type, as messages give it.
[[nodiscard]] std::string entityTypeName(const Entity& entity);

} // namespace zel::sql_fundamentals_zel
