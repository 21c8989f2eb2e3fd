#pragma once

#include <concepts>
#include <string>
#include <vector>

namespace zel::process_launching {

// One argument of a started program. A sensitive argument reaches the program unchanged; only
// its log form is shortened.
struct Argument {
    Argument(std::string argumentText, bool isSensitive = false)
        : text(std::move(argumentText))
        , sensitive(isSensitive)
    {
    }

    Argument(const char* argumentText, bool isSensitive = false)
        : Argument(std::string(argumentText), isSensitive)
    {
    }

    std::string text;
    bool sensitive = false;

    // The text, shortened in the middle when the argument is sensitive.
    [[nodiscard]] std::string logForm() const;

    friend bool operator==(const Argument&, const Argument&) = default;
};

// The log forms of the arguments joined by single spaces.
[[nodiscard]] std::string argumentsToText(const std::vector<Argument>& arguments);

// The texts of the arguments, in order, as a program receives them.
[[nodiscard]] std::vector<std::string> argumentTexts(const std::vector<Argument>& arguments);

// One plain argument for each text of the options' toArguments, in the same order. Takes the
// updater's commandline::CmdlineOptions (any type with that operation).
template <typename Options>
requires requires(const Options& options)
{
    {
        options.toArguments()
        } -> std::convertible_to<std::vector<std::string>>;
}
[[nodiscard]] std::vector<Argument> argumentsFromOptions(const Options& options)
{
    std::vector<Argument> arguments;
    for (std::string& text : static_cast<std::vector<std::string>>(options.toArguments())) {
        arguments.emplace_back(std::move(text));
    }
    return arguments;
}

} // namespace zel::process_launching
