/*
 * Turns a manifest's JSON into lists of files and links, refusing the whole manifest at its first
 * bad entry. The small require functions fetch one typed value each and throw when it is missing
 * or of another type; parseManifest calls them entry by entry and turns a Poco exception into a
 * logged false. One set of unified path names is shared by files and links, so a clash between the
 * two kinds is found as well.
 */
#include "zel/updater_components/ManifestParser.h"

#include "zel/json/ValueOr.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/JsonRootObject.h"
#include "zel/updater_shared/ManifestFilePaths.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace zel::updater_components {

namespace {

Poco::JSON::Object::Ptr requireObject(const Poco::Dynamic::Var& element)
{
    // Errors here are Poco exceptions because that is the family parseManifest catches; another
    // type would pass through it to the caller.
    if (element.type() != typeid(Poco::JSON::Object::Ptr)) {
        throw Poco::InvalidArgumentException("manifest entry is not an object");
    }
    return element.extract<Poco::JSON::Object::Ptr>();
}

Poco::JSON::Array::Ptr requireArray(const Poco::JSON::Object& object, const std::string& key)
{
    // A missing key gives an empty value whose type is void, so it fails the same test as a value
    // of the wrong type.
    const auto value = object.get(key);
    if (value.type() != typeid(Poco::JSON::Array::Ptr)) {
        throw Poco::InvalidArgumentException(key + " is not an array");
    }
    return value.extract<Poco::JSON::Array::Ptr>();
}

std::string requireString(const Poco::JSON::Object& object, const std::string& key)
{
    const auto value = object.get(key);
    if (!value.isString()) {
        throw Poco::InvalidArgumentException(key + " is not a string");
    }
    return value.extract<std::string>();
}

// The path of a file or link, named by no earlier entry however its separators are written: each
// entry is one file of the install folder, and two would download, stage and move it twice.
std::string requireFilePath(const Poco::JSON::Object& object, std::set<std::string>& named)
{
    auto path = requireString(object, "path");
    if (!updater_shared::isSafeManifestPath(path)) {
        throw Poco::DataFormatException("path leaves the component folder", path);
    }
    if (!updater_shared::isManifestFilePath(path)) {
        throw Poco::DataFormatException("path names a folder", path);
    }
    const std::string name = updater_shared::normalManifestPath(path);
    // The unified name is what is compared, while the path is returned as the manifest wrote it.
    if (!named.insert(name).second) {
        throw Poco::DataFormatException("path names a file that an earlier entry names", path);
    }
    // Nor can one entry's file be a folder on another's path.
    const std::string asFolder = name + '/';
    // With "bin/a/b" already named, a new "bin/a" looks up "bin/a/" and lands on "bin/a/b". The
    // separator is part of the search because a name such as "bin/a-b" sorts between "bin/a" and
    // "bin/a/" and would hide the clash.
    const auto below = named.lower_bound(asFolder);
    bool passedThrough = below != named.end() && below->starts_with(asFolder);
    // The opposite order of entries: a new "a/b/c" looks for "a" and then "a/b". The full name,
    // which was inserted just above, is not looked up, so an entry cannot clash with itself.
    for (auto separator = name.find('/'); !passedThrough && separator != std::string::npos;
         separator = name.find('/', separator + 1)) {
        passedThrough = named.contains(name.substr(0, separator));
    }
    if (passedThrough) {
        throw Poco::DataFormatException("path names a file that is a folder on another entry's path", path);
    }
    return path;
}

// Without a SHA-256 a downloaded file could be moved into place unverified.
std::string requireSha256(const Poco::JSON::Object& object)
{
    constexpr std::size_t sha256HexLength = 64;
    auto digest = requireString(object, "sha256");
    // isxdigit is undefined for a negative char, which a byte above 127 can be, hence the cast.
    const auto isHex = [](char character) { return std::isxdigit(static_cast<unsigned char>(character)) != 0; };
    // all_of is true for an empty text, so the length test is what refuses one. Upper and lower
    // case both pass, and the digest is returned as written.
    if (digest.size() != sha256HexLength || !std::all_of(digest.begin(), digest.end(), isHex)) {
        throw Poco::DataFormatException("sha256 is not 64 hex digits", digest);
    }
    return digest;
}

} // namespace

bool parseManifest(const std::string& text, const std::string& filesHost, std::string& version, UpdatableFiles& files,
    UpdatableSymlinks& symlinks, std::string& baseUri, bool& forceUpdate)
{
    std::string lastEntry;
    std::set<std::string> named;
    try {
        const auto root = service_library::parseJsonRootObject(text);
        if (root.isNull()) {
            throw Poco::InvalidArgumentException("manifest root is not an object");
        }
        version = json::stringValueOr(*root, "version", "");
        baseUri = json::stringValueOr(*root, "baseURI", "https://" + filesHost);
        // Files are fetched from here and then run; plain http would let anyone on the way swap them.
        if (baseUri.rfind("https://", 0) != 0) {
            throw Poco::DataFormatException("baseURI is not an https address", baseUri);
        }
        forceUpdate = json::boolValueOr(*root, "forceUpdate", false);

        for (const auto& element : *requireArray(*root, "files")) {
            const auto entry = requireObject(element);
            auto resource = requireString(*entry, "resource");
            auto hash = requireString(*entry, "hash");
            auto path = requireFilePath(*entry, named);
            // Converted rather than extracted, so a number written as text, such as "12", passes
            // too; a missing or negative size throws.
            const auto size = entry->get("size").convert<Poco::UInt64>();
            auto sha256 = requireSha256(*entry);
            // The path is copied here, not moved like the other texts, because lastEntry still
            // takes it below.
            files.push_back(std::make_shared<updater_shared::UpdatableFile>(
                path, std::move(resource), size, std::move(sha256), std::move(hash)));
            lastEntry = std::move(path);
        }
        // A manifest may leave the links out, but a "symlinks" that is present must be an array.
        if (root->has("symlinks")) {
            for (const auto& element : *requireArray(*root, "symlinks")) {
                const auto entry = requireObject(element);
                auto path = requireFilePath(*entry, named);
                auto target = requireString(*entry, "target");
                symlinks.push_back(std::make_shared<UpdatableSymlink>(UpdatableSymlink{path, std::move(target)}));
                lastEntry = std::move(path);
            }
        }
        return true;
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception,
            "Error encountered while parsing files JSON; last successfully parsed entry: \"{}\".", lastEntry);
        logging::logError("JSON string for which parsing failed: \"{}\"", text);
        return false;
    }
}

} // namespace zel::updater_components
