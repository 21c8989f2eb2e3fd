/*
 * Checks how byte counts of single components become one overall progress, and how a component's
 * channels and version are put in order when it is made. The handler sets the range when it is
 * constructed, starts the display with the first count it accepts, and finishes it when it is
 * destroyed. The caller names the current component before it hands over counts. A recording
 * display keeps every call in order, so the sequence is tested along with the values.
 */
#include "zel/updater_shared/ProgressNotificationHandler.h"

#include "zel/updater_shared/IProgressVisualization.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::updater_shared {
namespace {

// Writes each call down as a line of text, so one comparison covers the calls, their arguments and
// their order. The handler gets it by reference, so it has to outlive the handler.
class RecordingVisualization : public IProgressVisualization {
public:
    std::vector<std::string> calls;

    void start() override { calls.emplace_back("start"); }
    void finish() override { calls.emplace_back("finish"); }
    void showError(const std::string& text) override { calls.push_back("error " + text); }
    void setRange(std::uint64_t minimum, std::uint64_t maximum) override
    {
        calls.push_back(fmt::format("range {} {}", minimum, maximum));
    }
    void setProgress(std::uint64_t value) override { calls.push_back(fmt::format("progress {}", value)); }
};

// Only the sizes matter to the progress; the files share one name and have empty texts for the
// rest.
std::shared_ptr<UpdatableComponent> component(const std::string& id, const std::vector<std::uint64_t>& sizes)
{
    auto made = std::make_shared<UpdatableComponent>(id, "1.0", "master", "/opt/" + id, "master");
    for (const std::uint64_t size : sizes) {
        made->files.push_back(std::make_shared<UpdatableFile>("f", "r", size, "", ""));
    }
    return made;
}

TEST(ProgressNotificationHandler, sumsTheLatestCountOfEachComponent)
{
    RecordingVisualization visualization;
    {
        ProgressNotificationHandler handler({{"desktop-zel-launcher", component("desktop-zel-launcher", {100, 50})},
                                                {"desktop-zel-updater", component("desktop-zel-updater", {30})}},
            visualization);
        handler.handleComponentBytesUpdated(10); // no current component yet: ignored
        handler.currentComponent = "desktop-zel-launcher";
        handler.handleComponentBytesUpdated(40);
        handler.handleComponentBytesUpdated(150);
        // The launcher's latest count, 150, is kept when the current component changes, so the
        // updater's 20 gives 170 and its later 5 gives 155.
        handler.currentComponent = "desktop-zel-updater";
        handler.handleComponentBytesUpdated(20);
        handler.handleComponentBytesUpdated(5); // values replace, they do not add up
    }
    EXPECT_EQ(visualization.calls,
        (std::vector<std::string>{
            "range 0 180", "start", "progress 40", "progress 150", "progress 170", "progress 155", "finish"}));
}

TEST(ProgressNotificationHandler, withoutProgressNothingStartsOrFinishes)
{
    RecordingVisualization visualization;
    {
        const ProgressNotificationHandler handler({}, visualization);
    }
    // The range is set even with no components, but a display that was never started is not
    // finished either.
    EXPECT_EQ(visualization.calls, std::vector<std::string>{"range 0 0"});
}

TEST(UpdatableComponent, channelsAndVersionsAreCheckedWhenTheComponentIsMade)
{
    test_support::DefaultLoggerCapture log{"zel-updater"};
    // 64 characters is the longest channel name accepted; one more falls back to "master".
    const std::string longest(64, 'a');
    EXPECT_EQ(validateChannel(longest), longest);
    EXPECT_EQ(validateChannel(longest + "a"), "master");
    EXPECT_TRUE(log.contains("failed verification - channel name too long; defaulting to 'master'."));
    EXPECT_EQ(validateChannel("beta-1"), "beta-1");
    // A hyphen is allowed, while an underscore and a letter outside ASCII are not.
    EXPECT_EQ(validateChannel("beta_1"), "master");
    EXPECT_EQ(validateChannel("b\xC3\xA9ta"), "master");
    EXPECT_TRUE(
        log.contains("Channel 'beta_1' failed verification - illegal characters detected; defaulting to 'master'."));
    // An empty channel also becomes "master" but is not worth a warning, so the number of lines
    // must stay the same.
    const auto warnings = log.lines().size();
    EXPECT_EQ(validateChannel(""), "master");
    EXPECT_EQ(log.lines().size(), warnings);

    EXPECT_EQ(normaliseComponentVersion("1.2"), "1.2.0.0");
    EXPECT_EQ(normaliseComponentVersion("letters"), "0.0.0.0");
    EXPECT_TRUE(log.contains("Invalid component version 'letters': "));
    EXPECT_EQ(normaliseComponentVersion("1.2.3.4.5"), "0.0.0.0");

    // The third argument is the installed channel and the last the wanted one. Each is checked on
    // its own: "beta_1" becomes "master" while "beta-1" stays.
    const UpdatableComponent made("desktop-zel-updater", "2.3", "beta_1", "/opt/updater", "beta-1");
    EXPECT_EQ(made.localVersion, "2.3.0.0");
    EXPECT_EQ(made.installedChannel, "master");
    EXPECT_EQ(made.channel, "beta-1");
    EXPECT_EQ(made.fallbackChannel, "master");
    EXPECT_TRUE(made.files.empty());
    EXPECT_FALSE(made.forceUpdate);
}

} // namespace
} // namespace zel::updater_shared
