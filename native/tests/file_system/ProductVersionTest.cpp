/*
 * Images built in memory are written to a temporary folder and read back with readProductVersion,
 * which either returns the version text or throws. Each failing stage has its own reason text, and
 * reasonFor strips the common lead of the FileError so that the tests compare just that reason.
 * The stages run from finding the size of the version data, through loading it and reading the
 * translation list, to looking up the ProductVersion string. Text that cannot be converted ends in
 * a StringError instead.
 */
#include "zel/file_system/FileOperations.h"

#include "zel/file_system/FileError.h"
#include "zel/fundamentals/text/StringError.h"

#include "tests/support/common/PeImageBuilder.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace zel::file_system {
namespace {

namespace pe = test_support::pe_image;

class ProductVersionTest : public ::testing::Test {
protected:
    std::string writeImage(const std::string& name, const pe::Bytes& bytes) const
    {
        return folder.writeFile(name, std::string(bytes.begin(), bytes.end()));
    }

    // The reason of the FileError that reading the file throws.
    static std::string reasonFor(const std::string& path)
    {
        try {
            static_cast<void>(readProductVersion(path));
        } catch (const FileError& error) {
            const std::string lead = "Failed performing an operation upon the file '" + path + "'.\nSpecific Reason: ";
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            // Checking the lead here means that every expected reason also vouches for the path
            // named in the message.
            EXPECT_EQ(error.message().rfind(lead, 0), 0U) << error.message();
            return error.message().substr(lead.size());
        }
        // A read that succeeds is recorded as a failure here, and the empty text returned
        // afterwards differs from each reason the tests expect.
        ADD_FAILURE() << "no FileError for " << path;
        return {};
    }

    test_support::TemporaryFolder folder;
};

TEST_F(ProductVersionTest, readsTheProductVersionOfTheFirstTranslation)
{
    EXPECT_EQ(readProductVersion(writeImage("game.exe", pe::buildImage(pe::standardVersionInfo(u"1.2.3.4")).bytes)),
        "1.2.3.4");
    // The text holds a character outside ASCII, so this also covers the conversion from UTF-16 in
    // the image to UTF-8 in the result.
    EXPECT_EQ(
        readProductVersion(writeImage("game64.exe", pe::buildImage(pe::standardVersionInfo(u"2.0 β"), true).bytes)),
        "2.0 β");

    // Language 0x0407 with code page 0x04e4 first: its table is the one read.
    const pe::VersionBlock twoTables = pe::versionInfo(pe::FixedNumbers{},
        {pe::stringFileInfo({pe::stringTable(u"040904b0", {pe::text(u"ProductVersion", u"english")}),
             pe::stringTable(u"040704e4", {pe::text(u"ProductVersion", u"german")})}),
            pe::varFileInfo({{0x0407, 0x04e4}, {0x0409, 0x04b0}})});
    EXPECT_EQ(readProductVersion(writeImage("two.exe", pe::buildImage(twoTables).bytes)), "german");
}

TEST_F(ProductVersionTest, aFileWithoutVersionInformationThrowsWithTheSystemError)
{
    // All three files fail at the same stage and differ only in the error number: ENOEXEC for a
    // file that is no image, ENOENT for a missing one and ENODATA for an image without resources.
    EXPECT_EQ(reasonFor(folder.writeFile("notes.txt", "This is no executable.")),
        "Failed to get file version information size, error " + std::to_string(ENOEXEC) + ".");
    EXPECT_EQ(reasonFor(folder.filePath("missing.exe")),
        "Failed to get file version information size, error " + std::to_string(ENOENT) + ".");
    pe::ImageOptions withoutResources;
    withoutResources.withResources = false;
    EXPECT_EQ(reasonFor(writeImage("bare.exe", pe::buildImage(withoutResources).bytes)),
        "Failed to get file version information size, error " + std::to_string(ENODATA) + ".");
}

TEST_F(ProductVersionTest, eachLaterFailingStepHasItsReason)
{
    // Table name and translation match here, so the lookup gets as far as the strings, and only
    // the strings passed in decide the outcome.
    const auto withTable = [](std::vector<pe::VersionBlock> strings) {
        return pe::versionInfo(pe::FixedNumbers{},
            {pe::stringFileInfo({pe::stringTable(u"040904b0", std::move(strings))}),
                pe::varFileInfo({{0x0409, 0x04b0}})});
    };
    // The text stays in the block while its stated length becomes 0, which shows that the length
    // is what counts. The outcome differs from that of a missing string.
    pe::VersionBlock lengthZero = pe::text(u"ProductVersion", u"1.0");
    lengthZero.valueLength = 0;

    struct Case {
        const char* name;
        pe::VersionBlock info;
        // A function rather than a text, because some reasons quote the path, which is known only
        // once the image has been written.
        std::function<std::string(const std::string&)> reason;
    };
    const std::vector<Case> cases = {
        {"no VarFileInfo",
            pe::versionInfo(pe::FixedNumbers{},
                {pe::stringFileInfo({pe::stringTable(u"040904b0", {pe::text(u"ProductVersion", u"1")})})}),
            [](const std::string& path) { return "Failed to read translation data from file '" + path + "'."; }},
        {"an empty translation list", pe::versionInfo(pe::FixedNumbers{}, {pe::varFileInfo({})}),
            [](const std::string&) { return std::string("No translation data found."); }},
        {"no ProductVersion", withTable({pe::text(u"CompanyName", u"Varnholt Zel")}),
            [](const std::string& path) { return "Failed to read ProductVersion string from file '" + path + "'."; }},
        {"a ProductVersion of length 0", withTable({lengthZero}),
            [](const std::string&) { return std::string("ProductVersion string not found."); }},
    };
    for (const Case& each : cases) {
        const std::string path = writeImage("image.exe", pe::buildImage(each.info).bytes);
        EXPECT_EQ(reasonFor(path), each.reason(path)) << each.name;
    }
}

TEST_F(ProductVersionTest, versionDataOutsideTheFileIsUnreadable)
{
    pe::Image image = pe::buildImage(pe::standardVersionInfo(u"1.0"));
    // The first resource data entry now points to 0x50000, beyond the end of this small image. The
    // reason changes from "version information size" to "version information", so the size is
    // still found and the failure comes when the data is loaded.
    pe::putU32(image.bytes, image.firstDataEntry, 0x50000);
    EXPECT_EQ(reasonFor(writeImage("broken.exe", image.bytes)),
        "Failed to get version information, error " + std::to_string(ENOEXEC) + ".");
}

TEST_F(ProductVersionTest, textsThatAreNotUtfAreRefused)
{
    // 0xD800 is the first half of a surrogate pair, and the "1" after it is no second half, so the
    // value has no valid UTF-8 form.
    const std::string unpaired = writeImage(
        "unpaired.exe", pe::buildImage(pe::standardVersionInfo(std::u16string(1, char16_t{0xD800}) + u"1")).bytes);
    EXPECT_THROW(static_cast<void>(readProductVersion(unpaired)), fundamentals::StringError);
    // The byte 0xff never occurs in UTF-8. No such file was written, yet the result is a
    // StringError and not a FileError with ENOENT, so the path text is checked before the file is
    // looked up.
    EXPECT_THROW(static_cast<void>(readProductVersion(folder.path() + "/bad\xff.exe")), fundamentals::StringError);
}

} // namespace
} // namespace zel::file_system
