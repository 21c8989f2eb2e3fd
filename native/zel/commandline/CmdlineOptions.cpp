/*
 * Turns command-line arguments into typed fields and writes them back, either as arguments or as a
 * readable line. A table pairs option names with setters; the option set is built from it, and a
 * parsed option reaches its setter through onOption. The setters, which callers may also use
 * directly, record name and value in m_values.optionValues, the source of both output methods.
 * Copies and moves carry over m_values only, because the callbacks in the option set point to the
 * object that built it.
 */
#include "zel/commandline/CmdlineOptions.h"

#include <Poco/Util/Option.h>
#include <Poco/Util/OptionCallback.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace zel::commandline {
namespace {

using FlagSetter = CmdlineOptions& (CmdlineOptions::*)();
using ValueSetter = CmdlineOptions& (CmdlineOptions::*)(const std::string&);

// One row per option: its name, the setter that the parsed option runs (its kind tells whether
// the option takes a value) and its description.
struct OptionDefinition {
    // A reference, so it must be bound to a string that lives as long as the static table.
    const std::string& name;
    std::variant<FlagSetter, ValueSetter> setter;
    const char* description = "";
};

// Built on the first call and shared by all instances: the setters are member pointers, which get
// their object only in onOption. A new option needs a row here and a setter of the matching kind.
const std::vector<OptionDefinition>& optionDefinitions()
{
    static const std::vector<OptionDefinition> definitions{
        {option_names::updateStrategy, &CmdlineOptions::setUpdateStrategy},
        {option_names::updateRedist, &CmdlineOptions::setUpdateRedist},
        {option_names::updateClient, &CmdlineOptions::setUpdateClient},
        {option_names::clientUpdatePath, &CmdlineOptions::setClientUpdatePath},
        {option_names::launchViaAutoStart, &CmdlineOptions::setLaunchViaAutoStart,
            "Provides the command hint that the application was automatically started."},
        {option_names::redistUpdatePath, &CmdlineOptions::setRedistUpdatePath},
        {option_names::forceUpdate, &CmdlineOptions::setForceUpdate},
        {option_names::previousClientVersion, &CmdlineOptions::setPreviousClientVersion},
        {option_names::verify, &CmdlineOptions::setVerify},
        {option_names::noUpdatePending, &CmdlineOptions::setNoUpdatePending},
        {option_names::noElevationRequired, &CmdlineOptions::setNoElevationRequired},
        {option_names::silent, &CmdlineOptions::setSilent},
        {option_names::disableUpdateMessageBox, &CmdlineOptions::setDisableUpdateMessageBox},
        {option_names::globalRedistUpdatePath, &CmdlineOptions::setGlobalRedistUpdatePath},
    };
    return definitions;
}

} // namespace

// The options must be defined before parsing, since the processor looks names up in m_optionSet.
CmdlineOptions::CmdlineOptions(const std::vector<std::string>& arguments)
{
    defineOptions();
    if (!arguments.empty()) {
        processArguments(arguments);
    }
}

// The option set is built anew instead of copied; copied callbacks would run the setters of the
// other object.
CmdlineOptions::CmdlineOptions(const CmdlineOptions& other)
    : m_values(other.m_values)
{
    defineOptions();
}

// Moves the values but, as in the copy, builds its own option set, which allocates; the
// constructor is therefore not noexcept.
CmdlineOptions::CmdlineOptions(CmdlineOptions&& other)
    : m_values(std::move(other.m_values))
{
    defineOptions();
}

// The option set is left alone, because its callbacks already point to this object.
CmdlineOptions& CmdlineOptions::operator=(const CmdlineOptions& other)
{
    m_values = other.m_values;
    return *this;
}

CmdlineOptions& CmdlineOptions::operator=(CmdlineOptions&& other)
{
    // Moving the values onto themselves could lose them.
    if (this != &other) {
        m_values = std::move(other.m_values);
    }
    return *this;
}

CmdlineOptions::~CmdlineOptions() = default;

// Registers each table row with this object as the callback's target. The kind of setter decides
// whether the option requires a value or takes none.
void CmdlineOptions::defineOptions()
{
    const Poco::Util::OptionCallback<CmdlineOptions> callback(this, &CmdlineOptions::onOption);
    for (const OptionDefinition& definition : optionDefinitions()) {
        Poco::Util::Option option(definition.name, "", definition.description, false);
        // Not repeatable means that a second occurrence throws DuplicateOptionException, which
        // processArguments turns into a note.
        option.repeatable(false).callback(callback);
        if (std::holds_alternative<ValueSetter>(definition.setter)) {
            option.argument(definition.name, true);
        } else {
            option.noArgument();
        }
        m_optionSet.addOption(option);
    }
}

// Feeds the arguments to the processor in order. The try block sits inside the loop, so a faulty
// argument costs only itself and the rest are still parsed.
void CmdlineOptions::processArguments(const std::vector<std::string>& arguments)
{
    Poco::Util::OptionProcessor processor(m_optionSet);
    // Options are then written as "/name" or "/name=value" instead of "--name=value".
    processor.setUnixStyle(false);
    for (const std::string& argument : arguments) {
        try {
            std::string name;
            std::string value;
            // An option that needs a value and came without one is taken without a name: the
            // processor keeps it and takes the next argument, whatever it holds, as its value.
            if (processor.process(argument, name, value) && !name.empty()) {
                m_values.optionValues.emplace(name, value);
                // The processor only parses, so the callback is run by hand. It exists for each
                // defined option, because defineOptions sets it.
                m_optionSet.getOption(name).callback()->invoke(name, value);
            } else {
                // Besides plain arguments, this also collects the bare "/name" of an option whose
                // value follows as the next argument.
                m_values.unprocessedArguments.push_back(argument);
            }
        } catch (const Poco::Util::DuplicateOptionException&) {
            // Caught ahead of its base class OptionException, which would otherwise take it. The
            // value of the first occurrence stays in force.
            m_values.parseNotes += "Ignoring duplicate option " + argument + "; ";
        } catch (const Poco::Util::OptionException&) {
            m_values.parseNotes += "Failed parsing option " + argument + ", ignoring; ";
        }
    }
}

// Finds the table row by name and runs its setter on this object; a name without a row is ignored.
void CmdlineOptions::onOption(const std::string& name, const std::string& value)
{
    const auto& definitions = optionDefinitions();
    const auto found = std::find_if(definitions.begin(), definitions.end(),
        [&](const OptionDefinition& definition) { return definition.name == name; });
    if (found == definitions.end()) {
        return;
    }
    // get_if yields a pointer to the member pointer, hence the double dereference in the call. For
    // a flag the value is dropped.
    if (const auto* setValue = std::get_if<ValueSetter>(&found->setter)) {
        (this->**setValue)(value);
    } else {
        (this->*std::get<FlagSetter>(found->setter))();
    }
}

// Records the flag as an entry with an empty value, creating it if needed. No setter here takes a
// flag back.
CmdlineOptions& CmdlineOptions::setFlag(const std::string& name, bool& field)
{
    m_values.optionValues[name].clear();
    field = true;
    return *this;
}

CmdlineOptions& CmdlineOptions::setValue(const std::string& name, const std::string& value, std::string& field)
{
    m_values.optionValues[name] = value;
    field = value;
    return *this;
}

// The overload for optional fields, chosen by the field's type. It keeps an option given with an
// empty value apart from one never given.
CmdlineOptions& CmdlineOptions::setValue(
    const std::string& name, const std::string& value, fundamentals::Optional<std::string>& field)
{
    m_values.optionValues[name] = value;
    field = fundamentals::Optional<std::string>(value);
    return *this;
}

// This and the setters below differ only in option name and field, and return the object so that
// calls can be chained. Calling a value setter again replaces the earlier value, unlike a
// duplicate on the command line, which is ignored.
CmdlineOptions& CmdlineOptions::setClientUpdatePath(const std::string& value)
{
    return setValue(option_names::clientUpdatePath, value, m_values.clientUpdatePath);
}

CmdlineOptions& CmdlineOptions::setPreviousClientVersion(const std::string& value)
{
    return setValue(option_names::previousClientVersion, value, m_values.previousClientVersion);
}

CmdlineOptions& CmdlineOptions::setDisableUpdateMessageBox()
{
    return setFlag(option_names::disableUpdateMessageBox, m_values.disableUpdateMessageBox);
}

CmdlineOptions& CmdlineOptions::setForceUpdate()
{
    return setFlag(option_names::forceUpdate, m_values.forceUpdate);
}

CmdlineOptions& CmdlineOptions::setGlobalRedistUpdatePath(const std::string& value)
{
    return setValue(option_names::globalRedistUpdatePath, value, m_values.globalRedistUpdatePath);
}

CmdlineOptions& CmdlineOptions::setLaunchViaAutoStart()
{
    return setFlag(option_names::launchViaAutoStart, m_values.launchViaAutoStart);
}

CmdlineOptions& CmdlineOptions::setNoElevationRequired()
{
    return setFlag(option_names::noElevationRequired, m_values.noElevationRequired);
}

CmdlineOptions& CmdlineOptions::setNoUpdatePending()
{
    return setFlag(option_names::noUpdatePending, m_values.noUpdatePending);
}

CmdlineOptions& CmdlineOptions::setRedistUpdatePath(const std::string& value)
{
    return setValue(option_names::redistUpdatePath, value, m_values.redistUpdatePath);
}

CmdlineOptions& CmdlineOptions::setSilent()
{
    return setFlag(option_names::silent, m_values.silent);
}

CmdlineOptions& CmdlineOptions::setUpdateClient()
{
    return setFlag(option_names::updateClient, m_values.updateClient);
}

CmdlineOptions& CmdlineOptions::setUpdateRedist()
{
    return setFlag(option_names::updateRedist, m_values.updateRedist);
}

CmdlineOptions& CmdlineOptions::setUpdateStrategy(const std::string& value)
{
    return setValue(option_names::updateStrategy, value, m_values.updateStrategy);
}

CmdlineOptions& CmdlineOptions::setVerify()
{
    return setFlag(option_names::verify, m_values.verify);
}

// Writes the recorded options in a form that processArguments can read back. Unprocessed arguments
// and parse notes are not included.
std::vector<std::string> CmdlineOptions::toArguments() const
{
    std::vector<std::string> arguments;
    arguments.reserve(m_values.optionValues.size());
    for (const auto& [name, value] : m_values.optionValues) {
        // An option that takes a value keeps its "=" even for an empty value: written as "/name"
        // alone it would take the next argument as its value when read back.
        const bool takesValue = m_optionSet.hasOption(name) && m_optionSet.getOption(name).takesArgument();
        // A value with spaces needs no quotes, as it stays within one element; an empty value ""
        // of option "x" gives "/x=".
        arguments.push_back(takesValue ? "/" + name + "=" + value : "/" + name);
    }
    return arguments;
}

// Meant for reading, not for parsing back: a value "C:\a" of option "x" appears as "/x='C:/a'",
// with quotes and changed slashes. An empty value looks like a flag, "/x".
std::string CmdlineOptions::toCommandLine() const
{
    std::string line;
    for (const auto& [name, value] : m_values.optionValues) {
        if (!line.empty()) {
            line += ' ';
        }
        line += "/" + name;
        if (!value.empty()) {
            std::string shown = value;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            line += "='" + shown + "'";
        }
    }
    return line;
}

} // namespace zel::commandline
