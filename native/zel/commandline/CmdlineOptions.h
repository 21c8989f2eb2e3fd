#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <Poco/Util/OptionSet.h>

#include <map>
#include <string>
#include <vector>

namespace zel::commandline {

// The names of the updater's options, as the definitions, the setters and the writer use them.
namespace option_names {
inline const std::string updateStrategy{"updateStrategy"};
inline const std::string updateRedist{"updateRedist"};
inline const std::string updateClient{"updateClient"};
inline const std::string clientUpdatePath{"clientUpdatePath"};
inline const std::string launchViaAutoStart{"launchViaAutoStart"};
inline const std::string redistUpdatePath{"redistUpdatePath"};
inline const std::string forceUpdate{"forceUpdate"};
inline const std::string previousClientVersion{"previousClientVersion"};
inline const std::string verify{"verify"};
inline const std::string noUpdatePending{"noUpdatePending"};
inline const std::string noElevationRequired{"noElevationRequired"};
inline const std::string silent{"silent"};
inline const std::string disableUpdateMessageBox{"disableUpdateMessageBox"};
inline const std::string globalRedistUpdatePath{"globalRedistUpdatePath"};
} // namespace option_names

// The updater's options: the launcher fills a set through the setters and writes it as program
// arguments; the updater builds its set from those arguments. Parsing never throws because of an
// argument: what cannot be taken is noted in parseNotes and skipped. Used by one thread at a time.
class CmdlineOptions {
public:
    // Parses the arguments ("/name", "/name=value" or "/name:value", names in any case and
    // shortened to any unique prefix); an empty list leaves the defaults.
    explicit CmdlineOptions(const std::vector<std::string>& arguments = {});
    // Copies and moves take the values over, define their own option set and parse nothing again.
    CmdlineOptions(const CmdlineOptions& other);
    CmdlineOptions(CmdlineOptions&& other);
    CmdlineOptions& operator=(const CmdlineOptions& other);
    CmdlineOptions& operator=(CmdlineOptions&& other);
    virtual ~CmdlineOptions();

    CmdlineOptions& setClientUpdatePath(const std::string& value);
    CmdlineOptions& setPreviousClientVersion(const std::string& value);
    CmdlineOptions& setDisableUpdateMessageBox();
    CmdlineOptions& setForceUpdate();
    CmdlineOptions& setGlobalRedistUpdatePath(const std::string& value);
    CmdlineOptions& setLaunchViaAutoStart();
    CmdlineOptions& setNoElevationRequired();
    CmdlineOptions& setNoUpdatePending();
    CmdlineOptions& setRedistUpdatePath(const std::string& value);
    CmdlineOptions& setSilent();
    CmdlineOptions& setUpdateClient();
    CmdlineOptions& setUpdateRedist();
    CmdlineOptions& setUpdateStrategy(const std::string& value);
    CmdlineOptions& setVerify();

    [[nodiscard]] const Poco::Util::OptionSet& optionSet() const noexcept { return m_optionSet; }
    // One entry per option that is set, under its exact name; empty for an option without value.
    [[nodiscard]] const std::map<std::string, std::string>& optionValues() const noexcept
    {
        return m_values.optionValues;
    }
    [[nodiscard]] const std::string& parseNotes() const noexcept { return m_values.parseNotes; }
    [[nodiscard]] const std::vector<std::string>& unprocessedArguments() const noexcept
    {
        return m_values.unprocessedArguments;
    }

    [[nodiscard]] const fundamentals::Optional<std::string>& clientUpdatePath() const noexcept
    {
        return m_values.clientUpdatePath;
    }
    [[nodiscard]] const std::string& previousClientVersion() const noexcept { return m_values.previousClientVersion; }
    [[nodiscard]] bool disableUpdateMessageBox() const noexcept { return m_values.disableUpdateMessageBox; }
    [[nodiscard]] bool forceUpdate() const noexcept { return m_values.forceUpdate; }
    [[nodiscard]] const fundamentals::Optional<std::string>& globalRedistUpdatePath() const noexcept
    {
        return m_values.globalRedistUpdatePath;
    }
    [[nodiscard]] bool launchViaAutoStart() const noexcept { return m_values.launchViaAutoStart; }
    [[nodiscard]] bool noElevationRequired() const noexcept { return m_values.noElevationRequired; }
    [[nodiscard]] bool noUpdatePending() const noexcept { return m_values.noUpdatePending; }
    [[nodiscard]] const fundamentals::Optional<std::string>& redistUpdatePath() const noexcept
    {
        return m_values.redistUpdatePath;
    }
    [[nodiscard]] bool silent() const noexcept { return m_values.silent; }
    [[nodiscard]] bool updateClient() const noexcept { return m_values.updateClient; }
    [[nodiscard]] bool updateRedist() const noexcept { return m_values.updateRedist; }
    [[nodiscard]] const fundamentals::Optional<std::string>& updateStrategy() const noexcept
    {
        return m_values.updateStrategy;
    }
    [[nodiscard]] bool verify() const noexcept { return m_values.verify; }

    // One argument per set option in ascending order of the names: "/name" for an option
    // without value, "/name=value" for one with a value (also when the value is empty). The
    // value is written as it is: arguments travel as a vector, never as one joined line.
    [[nodiscard]] std::vector<std::string> toArguments() const;
    // The set as one line for logs: "/name" or "/name='value'" joined by blanks, with every
    // backslash in a value shown as "/".
    [[nodiscard]] std::string toCommandLine() const;

private:
    void defineOptions();
    void processArguments(const std::vector<std::string>& arguments);
    // The callback of every definition: runs the setter of the named option.
    void onOption(const std::string& name, const std::string& value);
    CmdlineOptions& setFlag(const std::string& name, bool& field);
    CmdlineOptions& setValue(const std::string& name, const std::string& value, std::string& field);
    CmdlineOptions& setValue(
        const std::string& name, const std::string& value, fundamentals::Optional<std::string>& field);

    // Everything a set holds besides its definitions; copies and moves take it over as it is.
    struct Values {
        std::map<std::string, std::string> optionValues;
        std::string parseNotes;
        std::vector<std::string> unprocessedArguments;
        fundamentals::Optional<std::string> clientUpdatePath;
        std::string previousClientVersion{"1.1.0.0"};
        bool disableUpdateMessageBox = false;
        bool forceUpdate = false;
        fundamentals::Optional<std::string> globalRedistUpdatePath;
        bool launchViaAutoStart = false;
        bool noElevationRequired = false;
        bool noUpdatePending = false;
        fundamentals::Optional<std::string> redistUpdatePath;
        bool silent = false;
        bool updateClient = false;
        bool updateRedist = false;
        fundamentals::Optional<std::string> updateStrategy;
        bool verify = false;
    };

    // The definitions' callbacks point at the object that holds them, so a copy or a move gets
    // definitions of its own rather than those of its source.
    Poco::Util::OptionSet m_optionSet;
    Values m_values;
};

} // namespace zel::commandline
