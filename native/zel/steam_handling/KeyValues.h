#pragma once

// A reader of the KeyValues text format of the Steam client's own files: named objects holding
// text attributes and named child objects, in braces.
//
//   "LibraryFolders"
//   {
//       "0" { "path" "C:\\Games" }   // a comment
//   }
//
// The files are outside input: the text is read within bounds (size and nesting depth), and
// anything malformed is reported, never read past its end.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::steam_handling {

struct KeyValuesObject {
    std::string name;
    // In the order of the text; a repeated key keeps its last value.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<KeyValuesObject> children;

    // Null when the object has no attribute of the key (compared exactly).
    [[nodiscard]] const std::string* attribute(std::string_view key) const noexcept;
};

struct KeyValuesLimits {
    std::size_t maximumSize = 4 * 1024 * 1024;
    // The root object is level 1.
    int maximumDepth = 32;
};

// The first object of the text, with escape sequences in quoted texts resolved (\\ \" \n \t).
// A text of only white space and comments gives a root with an empty name. Throws TracedError for
// a malformed text, a text longer than the limit or nesting deeper than it, naming the offset.
[[nodiscard]] KeyValuesObject parseKeyValues(std::string_view text, const KeyValuesLimits& limits = {});

} // namespace zel::steam_handling
