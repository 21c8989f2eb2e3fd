/*
 * Keeps what a program receives apart from what logs show: argumentTexts gives full texts,
 * sensitive ones included, so only argumentsToText suits a log.
 */
#include "zel/process_launching/Argument.h"

#include "zel/fundamentals/text/StringUtilities.h"

namespace zel::process_launching {

std::string Argument::logForm() const
{
    return sensitive ? fundamentals::abbreviateMiddle(text) : text;
}

std::string argumentsToText(const std::vector<Argument>& arguments)
{
    std::string joined;
    for (const Argument& argument : arguments) {
        // Comparing addresses, not texts, keeps the space before a later argument equal to the
        // first.
        if (&argument != &arguments.front()) {
            joined += ' ';
        }
        joined += argument.logForm();
    }
    return joined;
}

std::vector<std::string> argumentTexts(const std::vector<Argument>& arguments)
{
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const Argument& argument : arguments) {
        texts.push_back(argument.text);
    }
    return texts;
}

} // namespace zel::process_launching
