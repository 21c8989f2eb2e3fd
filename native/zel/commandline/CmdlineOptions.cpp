#include "zel/commandline/CmdlineOptions.h"

#include <Poco/Util/Option.h>
#include <Poco/Util/OptionCallback.h>
#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>

#include <algorithm>
#include <utility>

namespace zel::commandline {
namespace {

constexpr const char* launchViaAutoStartDescription
    = "Provides the command hint that the application was automatically started.";

} // namespace

CmdlineOptions::CmdlineOptions(const std::vector<std::string>& arguments)
{
    defineOptions();
    if (!arguments.empty()) {
        processArguments(arguments);
    }
}

CmdlineOptions::CmdlineOptions(const CmdlineOptions& other)
{
    defineOptions();
    copyFieldsFrom(other);
}

CmdlineOptions::CmdlineOptions(CmdlineOptions&& other)
{
    defineOptions();
    moveFieldsFrom(other);
}

CmdlineOptions& CmdlineOptions::operator=(const CmdlineOptions& other)
{
    if (this != &other) {
        copyFieldsFrom(other);
    }
    return *this;
}

CmdlineOptions& CmdlineOptions::operator=(CmdlineOptions&& other)
{
    if (this != &other) {
        moveFieldsFrom(other);
    }
    return *this;
}

CmdlineOptions::~CmdlineOptions() = default;

void CmdlineOptions::copyFieldsFrom(const CmdlineOptions& other)
{
    m_optionValues = other.m_optionValues;
    m_parseNotes = other.m_parseNotes;
    m_unprocessedArguments = other.m_unprocessedArguments;
    m_clientUpdatePath = other.m_clientUpdatePath;
    m_previousClientVersion = other.m_previousClientVersion;
    m_disableUpdateMessageBox = other.m_disableUpdateMessageBox;
    m_forceUpdate = other.m_forceUpdate;
    m_globalRedistUpdatePath = other.m_globalRedistUpdatePath;
    m_launchViaAutoStart = other.m_launchViaAutoStart;
    m_noElevationRequired = other.m_noElevationRequired;
    m_noUpdatePending = other.m_noUpdatePending;
    m_redistUpdatePath = other.m_redistUpdatePath;
    m_silent = other.m_silent;
    m_updateClient = other.m_updateClient;
    m_updateRedist = other.m_updateRedist;
    m_updateStrategy = other.m_updateStrategy;
    m_verify = other.m_verify;
}

void CmdlineOptions::moveFieldsFrom(CmdlineOptions& other) noexcept
{
    m_optionValues = std::move(other.m_optionValues);
    m_parseNotes = std::move(other.m_parseNotes);
    m_unprocessedArguments = std::move(other.m_unprocessedArguments);
    m_clientUpdatePath = std::move(other.m_clientUpdatePath);
    m_previousClientVersion = std::move(other.m_previousClientVersion);
    m_disableUpdateMessageBox = other.m_disableUpdateMessageBox;
    m_forceUpdate = other.m_forceUpdate;
    m_globalRedistUpdatePath = std::move(other.m_globalRedistUpdatePath);
    m_launchViaAutoStart = other.m_launchViaAutoStart;
    m_noElevationRequired = other.m_noElevationRequired;
    m_noUpdatePending = other.m_noUpdatePending;
    m_redistUpdatePath = std::move(other.m_redistUpdatePath);
    m_silent = other.m_silent;
    m_updateClient = other.m_updateClient;
    m_updateRedist = other.m_updateRedist;
    m_updateStrategy = std::move(other.m_updateStrategy);
    m_verify = other.m_verify;
}

void CmdlineOptions::defineOptions()
{
    const Poco::Util::OptionCallback<CmdlineOptions> callback(this, &CmdlineOptions::onOption);
    const auto withValue = [&](const std::string& name, const std::string& description = {}) {
        m_optionSet.addOption(
            Poco::Util::Option(name, "", description, false).repeatable(false).argument(name, true).callback(callback));
    };
    const auto withoutValue = [&](const std::string& name, const std::string& description = {}) {
        m_optionSet.addOption(
            Poco::Util::Option(name, "", description, false).repeatable(false).noArgument().callback(callback));
    };

    withValue(option_names::updateStrategy);
    withoutValue(option_names::updateRedist);
    withoutValue(option_names::updateClient);
    withValue(option_names::clientUpdatePath);
    withoutValue(option_names::launchViaAutoStart, launchViaAutoStartDescription);
    withValue(option_names::redistUpdatePath);
    withoutValue(option_names::forceUpdate);
    withValue(option_names::previousClientVersion);
    withoutValue(option_names::verify);
    withoutValue(option_names::noUpdatePending);
    withoutValue(option_names::noElevationRequired);
    withoutValue(option_names::silent);
    withoutValue(option_names::disableUpdateMessageBox);
    withValue(option_names::globalRedistUpdatePath);
}

void CmdlineOptions::processArguments(const std::vector<std::string>& arguments)
{
    Poco::Util::OptionProcessor processor(m_optionSet);
    processor.setUnixStyle(false);
    for (const std::string& argument : arguments) {
        try {
            std::string name;
            std::string value;
            // An option that needs a value and came without one is taken without a name: the
            // processor keeps it and takes the next argument, whatever it holds, as its value.
            if (processor.process(argument, name, value) && !name.empty()) {
                m_optionValues.emplace(name, value);
                m_optionSet.getOption(name).callback()->invoke(name, value);
            } else {
                m_unprocessedArguments.push_back(argument);
            }
        } catch (const Poco::Util::DuplicateOptionException&) {
            m_parseNotes += "Ignoring duplicate option " + argument + "; ";
        } catch (const Poco::Util::OptionException&) {
            m_parseNotes += "Failed parsing option " + argument + ", ignoring; ";
        }
    }
}

void CmdlineOptions::onOption(const std::string& name, const std::string& value)
{
    if (name == option_names::updateStrategy) {
        setUpdateStrategy(value);
    } else if (name == option_names::updateRedist) {
        setUpdateRedist();
    } else if (name == option_names::updateClient) {
        setUpdateClient();
    } else if (name == option_names::clientUpdatePath) {
        setClientUpdatePath(value);
    } else if (name == option_names::launchViaAutoStart) {
        setLaunchViaAutoStart();
    } else if (name == option_names::redistUpdatePath) {
        setRedistUpdatePath(value);
    } else if (name == option_names::forceUpdate) {
        setForceUpdate();
    } else if (name == option_names::previousClientVersion) {
        setPreviousClientVersion(value);
    } else if (name == option_names::verify) {
        setVerify();
    } else if (name == option_names::noUpdatePending) {
        setNoUpdatePending();
    } else if (name == option_names::noElevationRequired) {
        setNoElevationRequired();
    } else if (name == option_names::silent) {
        setSilent();
    } else if (name == option_names::disableUpdateMessageBox) {
        setDisableUpdateMessageBox();
    } else if (name == option_names::globalRedistUpdatePath) {
        setGlobalRedistUpdatePath(value);
    }
}

CmdlineOptions& CmdlineOptions::setFlag(const std::string& name, bool& field)
{
    m_optionValues[name].clear();
    field = true;
    return *this;
}

CmdlineOptions& CmdlineOptions::setValue(const std::string& name, const std::string& value, std::string& field)
{
    m_optionValues[name] = value;
    field = value;
    return *this;
}

CmdlineOptions& CmdlineOptions::setValue(
    const std::string& name, const std::string& value, fundamentals::Optional<std::string>& field)
{
    m_optionValues[name] = value;
    field = fundamentals::Optional<std::string>(value);
    return *this;
}

CmdlineOptions& CmdlineOptions::setClientUpdatePath(const std::string& value)
{
    return setValue(option_names::clientUpdatePath, value, m_clientUpdatePath);
}

CmdlineOptions& CmdlineOptions::setPreviousClientVersion(const std::string& value)
{
    return setValue(option_names::previousClientVersion, value, m_previousClientVersion);
}

CmdlineOptions& CmdlineOptions::setDisableUpdateMessageBox()
{
    return setFlag(option_names::disableUpdateMessageBox, m_disableUpdateMessageBox);
}

CmdlineOptions& CmdlineOptions::setForceUpdate()
{
    return setFlag(option_names::forceUpdate, m_forceUpdate);
}

CmdlineOptions& CmdlineOptions::setGlobalRedistUpdatePath(const std::string& value)
{
    return setValue(option_names::globalRedistUpdatePath, value, m_globalRedistUpdatePath);
}

CmdlineOptions& CmdlineOptions::setLaunchViaAutoStart()
{
    return setFlag(option_names::launchViaAutoStart, m_launchViaAutoStart);
}

CmdlineOptions& CmdlineOptions::setNoElevationRequired()
{
    return setFlag(option_names::noElevationRequired, m_noElevationRequired);
}

CmdlineOptions& CmdlineOptions::setNoUpdatePending()
{
    return setFlag(option_names::noUpdatePending, m_noUpdatePending);
}

CmdlineOptions& CmdlineOptions::setRedistUpdatePath(const std::string& value)
{
    return setValue(option_names::redistUpdatePath, value, m_redistUpdatePath);
}

CmdlineOptions& CmdlineOptions::setSilent()
{
    return setFlag(option_names::silent, m_silent);
}

CmdlineOptions& CmdlineOptions::setUpdateClient()
{
    return setFlag(option_names::updateClient, m_updateClient);
}

CmdlineOptions& CmdlineOptions::setUpdateRedist()
{
    return setFlag(option_names::updateRedist, m_updateRedist);
}

CmdlineOptions& CmdlineOptions::setUpdateStrategy(const std::string& value)
{
    return setValue(option_names::updateStrategy, value, m_updateStrategy);
}

CmdlineOptions& CmdlineOptions::setVerify()
{
    return setFlag(option_names::verify, m_verify);
}

std::vector<std::string> CmdlineOptions::toArguments() const
{
    std::vector<std::string> arguments;
    arguments.reserve(m_optionValues.size());
    for (const auto& [name, value] : m_optionValues) {
        // An option that takes a value keeps its "=" even for an empty value: written as "/name"
        // alone it would take the next argument as its value when read back.
        const bool takesValue = m_optionSet.hasOption(name) && m_optionSet.getOption(name).takesArgument();
        arguments.push_back(takesValue ? "/" + name + "=" + value : "/" + name);
    }
    return arguments;
}

std::string CmdlineOptions::toCommandLine() const
{
    std::string line;
    for (const auto& [name, value] : m_optionValues) {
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
