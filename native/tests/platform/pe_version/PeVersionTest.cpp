#include "platform/pe_version/PeVersion.h"

#include "tests/support/common/PeImageBuilder.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>

namespace platform::pe_version {
namespace {

using namespace zel::test_support::pe_image;
using zel::test_support::TemporaryFolder;

ProductVersionResult readImage(const Bytes& bytes)
{
    return readProductVersionFromImage(bytes);
}

std::string describe(const ProductVersionResult& result)
{
    return std::string(failureName(result.failure)) + " (" + std::to_string(result.systemError) + "): " + result.detail;
}

TEST(PeVersionTest, readsTheProductVersionOfTheFirstTranslationFromAFile)
{
    TemporaryFolder folder;
    for (const bool pe32Plus : {false, true}) {
        const Image image = buildImage(standardVersionInfo(u"1.2.3.4-beta"), pe32Plus);
        const std::string path = folder.writeFile(
            pe32Plus ? "game64.exe" : "game32.exe", std::string(image.bytes.begin(), image.bytes.end()));

        const ProductVersionResult result = readProductVersion(path);

        ASSERT_EQ(result.failure, Failure::None) << describe(result);
        EXPECT_EQ(result.productVersion, "1.2.3.4-beta");
        EXPECT_EQ(result.systemError, 0);
        EXPECT_EQ(result.detail, "");
        EXPECT_EQ(result.translation, (Translation{0x0409, 0x04b0}));
        ASSERT_TRUE(result.fixedFileInfo.has_value());
        EXPECT_EQ(result.fixedFileInfo->fileVersion, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(result.fixedFileInfo->productVersion, (std::array<std::uint16_t, 4>{5, 6, 7, 8}));
        EXPECT_EQ(result.fixedFileInfo->fileOs, 0x40004U);
        EXPECT_EQ(result.fixedFileInfo->fileType, 1U);
    }
}

TEST(PeVersionTest, convertsTheVersionTextFromUtf16ToUtf8)
{
    const ProductVersionResult result = readImage(buildImage(standardVersionInfo(u"2.0 \u00e9\u20ac\U0001F600")).bytes);

    ASSERT_EQ(result.failure, Failure::None) << describe(result);
    EXPECT_EQ(result.productVersion, "2.0 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(PeVersionTest, theFirstTranslationWinsWhateverTheOrderOfTheTables)
{
    const VersionBlock info = versionInfo(FixedNumbers{},
        {stringFileInfo({stringTable(u"040904b0", {text(u"ProductVersion", u"9.9")}),
             stringTable(u"040704e4", {text(u"ProductVersion", u"1.0")})}),
            varFileInfo({{0x0407, 0x04e4}, {0x0409, 0x04b0}})});

    const ProductVersionResult result = readImage(buildImage(info).bytes);

    ASSERT_EQ(result.failure, Failure::None) << describe(result);
    EXPECT_EQ(result.productVersion, "1.0");
    EXPECT_EQ(result.translation, (Translation{0x0407, 0x04e4}));
}

TEST(PeVersionTest, keysMatchWithoutRegardToCase)
{
    const VersionBlock info = versionInfo(std::nullopt,
        {stringFileInfo({stringTable(u"040904B0", {text(u"PRODUCTVERSION", u"3.1")})}),
            varFileInfo({{0x0409, 0x04b0}})});

    const ProductVersionResult result = readImage(buildImage(info).bytes);

    ASSERT_EQ(result.failure, Failure::None) << describe(result);
    EXPECT_EQ(result.productVersion, "3.1");
    EXPECT_FALSE(result.fixedFileInfo.has_value());
}

TEST(PeVersionTest, theLanguageNeutralResourceIsPreferredElseTheFirst)
{
    const Bytes english = serialize(standardVersionInfo(u"1.0"));
    const Bytes neutral = serialize(standardVersionInfo(u"2.0"));
    const Bytes german = serialize(standardVersionInfo(u"3.0"));

    EXPECT_EQ(readImage(buildImage({false, true, {{0x0409, english}, {0x0000, neutral}}}).bytes).productVersion, "2.0");
    EXPECT_EQ(readImage(buildImage({false, true, {{0x0407, german}, {0x0409, english}}}).bytes).productVersion, "3.0");
}

TEST(PeVersionTest, missingOrOddPiecesOfTheResourceGiveTheirAnswer)
{
    const auto withTable = [](std::vector<VersionBlock> strings) {
        return versionInfo(FixedNumbers{},
            {stringFileInfo({stringTable(u"040904b0", std::move(strings))}), varFileInfo({{0x0409, 0x04b0}})});
    };
    VersionBlock lengthZero = text(u"ProductVersion", u"1.0");
    lengthZero.valueLength = 0;
    VersionBlock lengthInBytes = text(u"ProductVersion", u"1.2.3.4");
    lengthInBytes.valueLength = static_cast<std::uint16_t>(lengthInBytes.value.size());
    VersionBlock paddedWithNuls = text(u"ProductVersion",
        std::u16string(u"\0\0"
                       u"1.0\0",
            6));
    VersionBlock unpairedSurrogate = text(u"ProductVersion", std::u16string(1, char16_t{0xD800}) + u"1");
    VersionBlock emptyTranslation = varFileInfo({});
    VersionBlock shortTranslation = varFileInfo({});
    shortTranslation.children[0].value = {0x09, 0x04};

    struct Case {
        const char* name;
        VersionBlock info;
        Failure failure;
        std::optional<std::string> productVersion;
    };
    const std::vector<Case> cases = {
        {"no ProductVersion in the table", withTable({text(u"CompanyName", u"Varnholt Zel")}),
            Failure::ProductVersionUnreadable, std::nullopt},
        {"no table for the first translation",
            versionInfo(FixedNumbers{},
                {stringFileInfo({stringTable(u"040704e4", {text(u"ProductVersion", u"1.0")})}),
                    varFileInfo({{0x0409, 0x04b0}, {0x0407, 0x04e4}})}),
            Failure::ProductVersionUnreadable, std::nullopt},
        {"no StringFileInfo", versionInfo(FixedNumbers{}, {varFileInfo({{0x0409, 0x04b0}})}),
            Failure::ProductVersionUnreadable, std::nullopt},
        {"a ProductVersion of length 0", withTable({lengthZero}), Failure::NoProductVersion, std::nullopt},
        {"no VarFileInfo",
            versionInfo(FixedNumbers{}, {stringFileInfo({stringTable(u"040904b0", {text(u"ProductVersion", u"1")})})}),
            Failure::TranslationUnreadable, std::nullopt},
        {"an empty translation list", versionInfo(FixedNumbers{}, {emptyTranslation}), Failure::NoTranslation,
            std::nullopt},
        {"a translation list shorter than one entry", versionInfo(FixedNumbers{}, {shortTranslation}),
            Failure::NoTranslation, std::nullopt},
        {"an empty ProductVersion", withTable({text(u"ProductVersion", u"")}), Failure::None, ""},
        {"NULs around the text", withTable({paddedWithNuls}), Failure::None, "1.0"},
        {"a text length counted in bytes", withTable({lengthInBytes}), Failure::None, "1.2.3.4"},
        {"an unpaired surrogate", withTable({unpairedSurrogate}), Failure::InvalidProductVersionText, std::nullopt},
    };
    for (const Case& each : cases) {
        const ProductVersionResult result = readImage(buildImage(each.info).bytes);
        EXPECT_EQ(result.failure, each.failure) << each.name << ": " << describe(result);
        EXPECT_EQ(result.productVersion, each.productVersion) << each.name;
        EXPECT_EQ(result.systemError, 0) << each.name;
        EXPECT_EQ(result.fixedFileInfo.has_value(), true) << each.name;
    }
}

TEST(PeVersionTest, imagesWithoutAVersionResourceGiveNoVersionInformation)
{
    for (const bool withResources : {false, true}) {
        const ProductVersionResult result = readImage(buildImage({false, withResources, {}}).bytes);
        EXPECT_EQ(result.failure, Failure::NoVersionInformation) << withResources;
        EXPECT_EQ(result.systemError, ENODATA) << withResources;
        EXPECT_FALSE(result.productVersion.has_value());
        EXPECT_FALSE(result.detail.empty());
    }
}

TEST(PeVersionTest, filesThatAreNoImagesGiveNoVersionInformationWithTheReason)
{
    TemporaryFolder folder;
    Bytes dosOnly(64, 0);
    dosOnly[0] = 'M';
    dosOnly[1] = 'Z';
    putU32(dosOnly, 0x3C, 64);
    folder.writeFile("folder/inside.txt", "x");
    struct Case {
        const char* name;
        std::string path;
        int systemError;
    };
    const std::vector<Case> cases = {
        {"missing file", folder.filePath("missing.exe"), ENOENT},
        {"folder", folder.filePath("folder"), EISDIR},
        {"empty file", folder.writeFile("empty.exe", ""), ENOEXEC},
        {"text file", folder.writeFile("readme.txt", "This is not an executable image, only some text."), ENOEXEC},
        {"DOS header only", folder.writeFile("dos.exe", std::string(dosOnly.begin(), dosOnly.end())), ENOEXEC},
    };
    for (const Case& each : cases) {
        const ProductVersionResult result = readProductVersion(each.path);
        EXPECT_EQ(result.failure, Failure::NoVersionInformation) << each.name;
        EXPECT_EQ(result.systemError, each.systemError) << each.name << ": " << describe(result);
        EXPECT_FALSE(result.productVersion.has_value()) << each.name;
    }
}

TEST(PeVersionTest, corruptedImagesFailWithTheirAnswer)
{
    struct Case {
        const char* name;
        std::function<void(Image&)> corrupt;
        Failure failure;
        int systemError;
    };
    constexpr std::uint32_t subdirectory = 0x8000'0000U;
    const std::vector<Case> cases = {
        {"PE header offset past the end",
            [](Image& i) { putU32(i.bytes, 0x3C, static_cast<std::uint32_t>(i.bytes.size())); },
            Failure::NoVersionInformation, ENOEXEC},
        {"PE header offset at the top of the range", [](Image& i) { putU32(i.bytes, 0x3C, 0xFFFFFFFF); },
            Failure::NoVersionInformation, ENOEXEC},
        {"no PE signature", [](Image& i) { i.bytes[i.peHeader + 1] = 'X'; }, Failure::NoVersionInformation, ENOEXEC},
        {"unknown optional header magic", [](Image& i) { putU16(i.bytes, i.optionalHeader, 0x107); },
            Failure::NoVersionInformation, ENOEXEC},
        {"optional header of size 0", [](Image& i) { putU16(i.bytes, i.optionalHeader - 4, 0); },
            Failure::NoVersionInformation, ENOEXEC},
        {"optional header cut before the directories", [](Image& i) { putU16(i.bytes, i.optionalHeader - 4, 90); },
            Failure::NoVersionInformation, ENOEXEC},
        {"optional header past the end of the file", [](Image& i) { putU16(i.bytes, i.optionalHeader - 4, 0xFFFF); },
            Failure::NoVersionInformation, ENOEXEC},
        {"only two data directories", [](Image& i) { putU32(i.bytes, i.directoryCount, 2); },
            Failure::NoVersionInformation, ENODATA},
        {"resource directory of size 0", [](Image& i) { putU32(i.bytes, i.resourceDirectoryEntry + 4, 0); },
            Failure::NoVersionInformation, ENODATA},
        {"no sections", [](Image& i) { putU16(i.bytes, i.peHeader + 6, 0); }, Failure::NoVersionInformation, ENOEXEC},
        {"more sections than the file holds", [](Image& i) { putU16(i.bytes, i.peHeader + 6, 0xFFFF); },
            Failure::NoVersionInformation, ENOEXEC},
        {"resource address in no section", [](Image& i) { putU32(i.bytes, i.resourceDirectoryEntry, 0x9000); },
            Failure::NoVersionInformation, ENOEXEC},
        {"resource address wrapping round", [](Image& i) { putU32(i.bytes, i.resourceDirectoryEntry, 0xFFFFFFF8); },
            Failure::NoVersionInformation, ENOEXEC},
        {"resource section past the end of the file",
            [](Image& i) { putU32(i.bytes, i.resourceSectionHeader + 20, 0x7FFFFFFF); }, Failure::NoVersionInformation,
            ENOEXEC},
        {"root directory with more entries than the section holds",
            [](Image& i) {
                putU16(i.bytes, i.resourceTree + 12, 0xFFFF);
                putU16(i.bytes, i.resourceTree + 14, 0xFFFF);
            },
            Failure::NoVersionInformation, ENOEXEC},
        {"type entry pointing outside the section",
            [](Image& i) { putU32(i.bytes, i.versionTypeEntry + 4, subdirectory | 0x7FFFFFF0); },
            Failure::NoVersionInformation, ENOEXEC},
        {"type entry pointing at data instead of a directory",
            [](Image& i) {
                putU32(i.bytes, i.versionTypeEntry + 4, u32At(i.bytes, i.versionTypeEntry + 4) & ~subdirectory);
            },
            Failure::NoVersionInformation, ENOEXEC},
        {"name entry pointing back at its own directory",
            [](Image& i) {
                putU32(i.bytes, i.nameDirectory + 20,
                    subdirectory | static_cast<std::uint32_t>(i.nameDirectory - i.resourceTree));
            },
            Failure::NoVersionInformation, ENOEXEC},
        {"language entry pointing back at the root",
            [](Image& i) { putU32(i.bytes, i.languageDirectory + 20, subdirectory); }, Failure::NoVersionInformation,
            ENOEXEC},
        {"no name 1 under the version type", [](Image& i) { putU32(i.bytes, i.nameDirectory + 16, 2); },
            Failure::NoVersionInformation, ENODATA},
        {"no language entries", [](Image& i) { putU16(i.bytes, i.languageDirectory + 14, 0); },
            Failure::NoVersionInformation, ENODATA},
        {"version data of size 0", [](Image& i) { putU32(i.bytes, i.firstDataEntry + 4, 0); },
            Failure::NoVersionInformation, ENODATA},
        {"version data in no section", [](Image& i) { putU32(i.bytes, i.firstDataEntry, 0x50000); },
            Failure::VersionInformationUnreadable, ENOEXEC},
        {"version data longer than its section", [](Image& i) { putU32(i.bytes, i.firstDataEntry + 4, 0xFFFFFFFF); },
            Failure::VersionInformationUnreadable, ENOEXEC},
        {"version data in the section but past the end of the file",
            [](Image& i) {
                putU32(i.bytes, i.resourceSectionHeader + 8, 0x100000);
                putU32(i.bytes, i.resourceSectionHeader + 16, 0x100000);
                putU32(i.bytes, i.firstDataEntry, i.resourceRva + 0x80000);
            },
            Failure::VersionInformationUnreadable, ENOEXEC},
        {"root block longer than the data", [](Image& i) { putU16(i.bytes, i.firstVersionData, 0xFFFF); },
            Failure::TranslationUnreadable, 0},
        {"root block of length 0", [](Image& i) { putU16(i.bytes, i.firstVersionData, 0); },
            Failure::TranslationUnreadable, 0},
        {"root key without its NUL", [](Image& i) { putU16(i.bytes, i.firstVersionData, 10); },
            Failure::TranslationUnreadable, 0},
        {"first child of length 0 ends the walk", [](Image& i) { putU16(i.bytes, i.firstVersionData + 92, 0); },
            Failure::TranslationUnreadable, 0},
    };
    for (const Case& each : cases) {
        Image image = buildImage(standardVersionInfo(u"1.2.3.4"));
        each.corrupt(image);
        const ProductVersionResult result = readImage(image.bytes);
        EXPECT_EQ(result.failure, each.failure) << each.name << ": " << describe(result);
        EXPECT_EQ(result.systemError, each.systemError) << each.name << ": " << describe(result);
        EXPECT_FALSE(result.productVersion.has_value()) << each.name;
        EXPECT_FALSE(result.detail.empty()) << each.name;
    }
}

TEST(PeVersionTest, theImageBuilderPlacesTheFirstChildWhereTheCorruptionsExpectIt)
{
    // The corruption of the first child above relies on this layout: a 6-byte header, the
    // 16-unit key with its NUL, and the 52-byte fixed part.
    const Image image = buildImage(standardVersionInfo(u"1.2.3.4"));
    const std::size_t child = image.firstVersionData + 92;
    EXPECT_EQ(
        utf16Bytes(u"StringFileInfo", true), Bytes(image.bytes.begin() + child + 6, image.bytes.begin() + child + 36));
}

TEST(PeVersionTest, aTruncatedImageNeverGivesAWrongVersion)
{
    const Image image = buildImage(standardVersionInfo(u"1.2.3.4"));
    for (std::size_t length = 0; length < image.bytes.size(); ++length) {
        const Bytes cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const ProductVersionResult result = readImage(cut);
        if (length <= image.firstVersionData) {
            EXPECT_NE(result.failure, Failure::None) << length;
        }
        if (result.failure == Failure::None) {
            EXPECT_EQ(result.productVersion, "1.2.3.4") << length;
        } else {
            EXPECT_FALSE(result.productVersion.has_value()) << length;
        }
    }
}

TEST(PeVersionTest, randomSingleByteCorruptionsNeverCrashOrBreakTheAnswer)
{
    const Image image = buildImage(standardVersionInfo(u"1.2.3.4"));
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> position(0, image.bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    int succeeded = 0;
    int failed = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = image.bytes;
        bytes[position(random)] = static_cast<std::uint8_t>(value(random));
        const ProductVersionResult result = readImage(bytes);
        if (result.failure == Failure::None) {
            ASSERT_TRUE(result.productVersion.has_value());
            ++succeeded;
        } else {
            ASSERT_FALSE(result.productVersion.has_value());
            ASSERT_FALSE(result.detail.empty()) << describe(result);
            ++failed;
        }
    }
    // Both kinds of answer occur, so the loop reached past the headers.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
}

} // namespace
} // namespace platform::pe_version
