/*
 * Checks that an ExecutableLocation formats as one piece of text and that an ExecutableDescription
 * survives a trip through QVariant.
 */
#include "zel/configuration/ExecutableLocation.h"

#include "zel/configuration/ExecutableDescription.h"

#include <QtCore/QVariant>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace zel::configuration {
namespace {

TEST(ExecutableLocation, isWrittenAsFolderSlashFileWithTheTextSpecOnTheWhole)
{
    const ExecutableLocation location{file_system::Path("bin/x64"), QStringLiteral("Vantor3104.exe")};
    EXPECT_EQ(fmt::format("{}", location), "bin/x64/Vantor3104.exe");
    // The joined text has 22 characters, so a width of 25 adds three spaces in front.
    EXPECT_EQ(fmt::format("[{:>25}]", location), "[   bin/x64/Vantor3104.exe]");
    // Precision cuts the joined text to 9 characters, then 15 stars fill the width of 24.
    EXPECT_EQ(fmt::format("{:*<24.9}", location), "bin/x64/V***************");
    EXPECT_EQ(fmt::format("{:s}", location), "bin/x64/Vantor3104.exe");
    // fmt::runtime moves the check of the format string to run time, where the error can be
    // caught.
    EXPECT_THROW(static_cast<void>(fmt::format(fmt::runtime("{:d}"), location)), fmt::format_error);
    try {
        static_cast<void>(fmt::format(fmt::runtime("{:x}"), location));
    } catch (const fmt::format_error& error) {
        EXPECT_STREQ(error.what(), "invalid type specifier");
    }
}

TEST(ExecutableDescription, travelsInQtValuesUnderItsName)
{
    registerExecutableDescriptionMetaType();
    // The lookup by name depends on the registration call above.
    EXPECT_EQ(QMetaType::type("zel::configuration::ExecutableDescription"), qMetaTypeId<ExecutableDescription>());
    const ExecutableDescription description{QStringLiteral("DirectX 12")};
    EXPECT_EQ(QVariant::fromValue(description).value<ExecutableDescription>(), description);
}

} // namespace
} // namespace zel::configuration
