/*
 * The order of ContextRegistration records is tested directly with pairs, and then through a
 * std::set that relies on it. Records compare by name, then by the object's own name, then by the
 * optional init method, and the address of the object plays no part. Two records equal in all
 * three are one entry to the set, which keeps the one inserted first.
 */
#include "zel/frontend_contexts/ContextRegistration.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace zel::frontend_contexts {
namespace {

using fundamentals::Optional;

std::unique_ptr<QObject> objectNamed(const QString& name)
{
    auto object = std::make_unique<QObject>();
    object->setObjectName(name);
    return object;
}

TEST(ContextRegistration, ordersByNameThenObjectNameThenInitMethod)
{
    // The records hold plain pointers, so these owners must live as long as the cases do.
    const auto alpha = objectNamed("alpha");
    const auto beta = objectNamed("beta");
    struct Case {
        ContextRegistration left;
        ContextRegistration right;
        bool less;
    };
    // The first case shows the rank of the keys: "application" wins although its object "beta"
    // sorts after "alpha". A record without an init method comes before one that has it. Equal
    // records are not less than each other, which std::set needs to recognise duplicates.
    const std::vector<Case> cases{
        // A text that is a prefix of another sorts first.
        {{"application", beta.get(), {}}, {"applicationWindow", alpha.get(), {}}, true},
        {{"applicationWindow", alpha.get(), {}}, {"application", beta.get(), QString("finalizeSetup")}, false},
        {{"game", alpha.get(), {}}, {"gamepad", alpha.get(), {}}, true},
        {{"gamepad", alpha.get(), {}}, {"goodies", alpha.get(), {}}, true},
        // Code unit order: upper case before lower case.
        {{"User", alpha.get(), {}}, {"user", alpha.get(), {}}, true},
        {{"game", alpha.get(), {}}, {"game", beta.get(), {}}, true},
        {{"game", beta.get(), {}}, {"game", alpha.get(), {}}, false},
        {{"game", alpha.get(), {}}, {"game", alpha.get(), QString("init")}, true},
        {{"game", alpha.get(), QString("init")}, {"game", alpha.get(), {}}, false},
        {{"game", alpha.get(), QString("a")}, {"game", alpha.get(), QString("b")}, true},
        {{"game", alpha.get(), QString("b")}, {"game", alpha.get(), QString("a")}, false},
        {{"game", alpha.get(), {}}, {"game", alpha.get(), {}}, false},
        {{"game", alpha.get(), QString("a")}, {"game", alpha.get(), QString("a")}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left < c.right, c.less) << c.left.name.toStdString() << " < " << c.right.name.toStdString();
    }
}

TEST(ContextRegistration, aSetKeepsTheFirstOfEqualRecordsInTableOrder)
{
    // The names are given in exactly the reverse of the expected order, so the result cannot come
    // from the order of insertion.
    const std::vector<QString> names{"user", "system", "store", "mods", "metrics", "log", "goodies", "gamepad", "game",
        "configuration", "authentication", "applicationWindow", "application"};
    // Declared before the set, so that the objects outlive the records pointing to them.
    std::vector<std::unique_ptr<QObject>> objects;
    std::set<ContextRegistration> registrations;
    for (const QString& name : names) {
        // These objects get no object name, so the set can tell the records apart only by their
        // registration name and init method.
        objects.push_back(std::make_unique<QObject>());
        registrations.insert({name, objects.back().get(),
            name == "application" ? Optional<QString>(QString("finalizeSetup")) : Optional<QString>()});
    }
    // A second record for the same name and object name: the same entry.
    QObject duplicate;
    // Another address with the same name and the same empty object name, so the set refuses the
    // record.
    EXPECT_FALSE(registrations.insert({"game", &duplicate, {}}).second);

    std::vector<QString> order;
    for (const ContextRegistration& registration : registrations) {
        order.push_back(registration.name);
    }
    const std::vector<QString> table{"application", "applicationWindow", "authentication", "configuration", "game",
        "gamepad", "goodies", "log", "metrics", "mods", "store", "system", "user"};
    EXPECT_EQ(order, table);
    // A record without an object finds the entry whose object has no name, so a null object must
    // be accepted and rank like an empty object name.
    const auto game = registrations.find({"game", nullptr, {}});
    ASSERT_NE(game, registrations.end());
    // Index 8 is "game" in the list of names above. Finding that object, and not the duplicate,
    // shows that the refused insertion replaced nothing.
    EXPECT_EQ(game->object, objects[8].get());
}

} // namespace
} // namespace zel::frontend_contexts
