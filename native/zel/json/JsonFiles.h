#pragma once

// JSON files: reading a whole file into an object, writing an object as indented, pure-ASCII
// JSON, and single settings of the group store client's config.json. None of these throws for a
// JSON or file problem: they log why and answer false or the default. No state; any thread.

#include "zel/json/NonAsciiEscapes.h"

#include <Poco/JSON/Object.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zel::json {

// The object in the file, with texts read back byte for byte as writeFile wrote them (see
// parseEscapedObject); an empty file gives an empty object. False, with an error line, when
// the path names no regular file (a FIFO or a device is neither waited on nor read), the file is
// larger than 64 MiB, cannot be read or holds no JSON object; the out parameter is then left as it
// was.
[[nodiscard]] bool readObjectFromFile(Poco::JSON::Object::Ptr& object, const std::string& path);

class Serializer {
public:
    // readObjectFromFile, after an error line and false for a path that is missing or a folder.
    [[nodiscard]] static bool Deserialize(const std::string& path, Poco::JSON::Object::Ptr& object);
};

// Writes the object, each member on its own line indented five spaces per level, with every
// character outside printable ASCII escaped. The text goes to a new file beside the target that
// then replaces it, so readers see the old or the new content, never a part. False, with an error
// line, when the file cannot be written. A target refused because it is hidden is made visible
// and written once more when retryIfHidden is set; that may throw AttributeError.
[[nodiscard]] bool writeFile(const Poco::JSON::Object& object, const std::string& path, bool retryIfHidden);

// writeFile with retryIfHidden to each path in turn, the object rendered once; the first that fails
// ends it. The number of paths written.
[[nodiscard]] std::size_t writeFiles(const Poco::JSON::Object& object, const std::vector<std::string>& paths);

// Removes the new files that writes into the folder left behind when they were killed before their
// rename. Only for a folder that nothing writes into at the same time. Never throws.
void removeUnfinishedWrites(const std::string& folder) noexcept;

// The value of the key in the client's config.json, read anew on every call. The default, without
// a log line, when the file or the key is missing; with an error line when the file holds no
// JSON object and with a warning when the value does not convert.
template <typename T>
[[nodiscard]] T readConfigValue(const std::string& key, T defaultValue);

extern template bool readConfigValue<bool>(const std::string& key, bool defaultValue);
extern template int readConfigValue<int>(const std::string& key, int defaultValue);

} // namespace zel::json
