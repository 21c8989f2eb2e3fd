/*
 * Checks what an entity does when its class overrides nothing. The four storage operations throw a
 * logic error that names the entity's type and the operation, while onModified can be called
 * without an error.
 */
#include "zel/sql_fundamentals_zel/Entity.h"

#include "zel/sql_fundamentals_zel/DatabaseSession.h"

#include "SampleDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zel::sql_fundamentals_zel {
namespace {

// A record filled from query rows, as the store client's records are.
class InstalledProduct : public Entity {
public:
    std::string name;
};

TEST(EntityTest, operationsThatAreNotOverriddenNameTheEntityAndTheOperation)
{
    const test_support::SampleDatabase database;
    DatabaseSession session(QStringLiteral("entity"), database.path());
    InstalledProduct product;
    product.onModified();
    // The message holds the full type name, including the anonymous namespace, so renaming or
    // moving the class above means changing this text too. The spelling of the anonymous part
    // depends on the compiler.
    const std::string type = "zel::sql_fundamentals_zel::(anonymous namespace)::InstalledProduct";
    const auto expectMessage = [&type](const auto& operation, const std::string& name) {
        try {
            operation();
            ADD_FAILURE() << name << " did not throw.";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "Entity '" + type + "' does not implement " + name + ".");
        }
    };
    expectMessage([&] { static_cast<void>(product.retrieve(session)); }, "retrieve");
    expectMessage([&] { static_cast<void>(product.store(session)); }, "store");
    expectMessage([&] { static_cast<void>(product.remove(session)); }, "remove");
    expectMessage([&] { static_cast<void>(product.exists(session)); }, "exists");
}

} // namespace
} // namespace zel::sql_fundamentals_zel
