/*
 * Runs openInExternalBrowser over a table of addresses, with a recording opener in place of the
 * desktop, and checks the returned flag, the addresses handed on and one logged refusal.
 */
#include "zel/launcher_ui/ExternalBrowser.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace zel::launcher_ui {
namespace {

TEST(ExternalBrowser, onlyWebAddressesReachTheDesktopHandler)
{
    test_support::DefaultLoggerCapture capture;
    std::vector<QUrl> opened;
    const AddressOpener opener = [&opened](const QUrl& address) { opened.push_back(address); };
    struct Case {
        const char* address;
        bool opens;
    };
    // The scheme alone does not decide: "https:relative" has an accepted one but names no host,
    // and is refused.
    const std::vector<Case> cases{
        {"https://example.com/news?id=1#top", true},
        {"http://example.com/", true},
        {"HTTPS://Example.com/", true},
        {"file:///usr/bin/xterm", false},
        {"file:///home/player/Downloads/setup.desktop", false},
        {"zelcustom://start?program=calc", false},
        {"steam://run/1234", false},
        {"javascript:alert(1)", false},
        {"mailto:support@example.com", false},
        {"https:relative", false},
        {"", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(openInExternalBrowser(QUrl(c.address), opener), c.opens) << c.address;
        // The returned flag would not reveal a stray call of the opener, so the list is compared
        // too: empty after a refusal, exactly one entry otherwise.
        EXPECT_EQ(opened, c.opens ? std::vector<QUrl>{QUrl(c.address)} : std::vector<QUrl>{}) << c.address;
    }
    EXPECT_TRUE(capture.contains(
        "Refused to open 'steam://run/1234' in the external browser: only http and https addresses are opened."));
}

} // namespace
} // namespace zel::launcher_ui
