/*
 * Turns an image into a product version in three stages: locate the version resource, read its
 * text blocks, convert the UTF-16 string to UTF-8. The file and memory entry points differ only in
 * the source they build; both run the same reading. The first stage that fails ends the reading
 * and leaves its failure and detail in the result, next to whatever was already learned.
 */
#include "platform/pe_version/PeVersion.h"

#include "platform/pe_version/ImageSource.h"
#include "platform/pe_version/ResourceLocator.h"
#include "platform/pe_version/VersionBlocks.h"

#include <optional>

namespace platform::pe_version {
namespace {

// Strict conversion: an unpaired surrogate gives nothing rather than a guessed character.
std::optional<std::string> toUtf8(const std::u16string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        std::uint32_t code = text[index];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (index + 1 == text.size() || text[index + 1] < 0xDC00 || text[index + 1] > 0xDFFF) {
                return std::nullopt;
            }
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra index step
            // skips the second half, so the branch below meets only low surrogates without a
            // partner.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[index + 1] - 0xDC00U);
            ++index;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

ProductVersionResult read(const internals::ImageSource& source)
{
    ProductVersionResult result;
    internals::LocatedResource located = internals::locateVersionResource(source);
    if (located.failure != Failure::None) {
        result.failure = located.failure;
        result.systemError = located.systemError;
        result.detail = std::move(located.detail);
        return result;
    }
    internals::VersionText text = internals::readVersionText(located.bytes);
    // Copied before the failure check, so that a translation or fixed block already read survives
    // a later failure.
    result.translation = text.translation;
    result.fixedFileInfo = text.fixedFileInfo;
    if (text.failure != Failure::None) {
        result.failure = text.failure;
        result.detail = std::move(text.detail);
        return result;
    }
    std::optional<std::string> utf8 = toUtf8(text.productVersion);
    if (!utf8) {
        result.failure = Failure::InvalidProductVersionText;
        result.detail = "the ProductVersion string holds an unpaired surrogate";
        return result;
    }
    // The stored length counts the terminating NUL, and some writers pad with more.
    const std::size_t first = utf8->find_first_not_of('\0');
    // If the text is empty or all NULs, first is npos, and the min turns that into the size, which
    // erases everything; erase alone would throw for a position past the end.
    utf8->erase(0, std::min(first, utf8->size()));
    // On an emptied string the search gives npos, and adding 1 wraps to 0, so the erase does
    // nothing. NULs between other characters stay.
    utf8->erase(utf8->find_last_not_of('\0') + 1);
    // Set only after every failure exit, which keeps the version and a failure from appearing
    // together.
    result.productVersion = std::move(utf8);
    return result;
}

} // namespace

ProductVersionResult readProductVersion(const std::string& path)
{
    const internals::FileSource source(path);
    // Must come before the reading: a source that failed to open has size 0, and its errno would
    // be lost behind a complaint about the image.
    if (source.error() != 0) {
        ProductVersionResult result;
        result.failure = Failure::NoVersionInformation;
        result.systemError = source.error();
        result.detail = "cannot open the file";
        return result;
    }
    return read(source);
}

ProductVersionResult readProductVersionFromImage(std::span<const std::uint8_t> image)
{
    // The source only views the caller's bytes, so they must stay valid until this call returns.
    return read(internals::MemorySource(image));
}

std::string_view failureName(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return "None";
    case Failure::NoVersionInformation:
        return "NoVersionInformation";
    case Failure::VersionInformationUnreadable:
        return "VersionInformationUnreadable";
    case Failure::TranslationUnreadable:
        return "TranslationUnreadable";
    case Failure::NoTranslation:
        return "NoTranslation";
    case Failure::ProductVersionUnreadable:
        return "ProductVersionUnreadable";
    case Failure::NoProductVersion:
        return "NoProductVersion";
    case Failure::InvalidProductVersionText:
        return "InvalidProductVersionText";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer. A
    // new enumerator needs its own case above, or it is named "Unknown".
    return "Unknown";
}

} // namespace platform::pe_version
