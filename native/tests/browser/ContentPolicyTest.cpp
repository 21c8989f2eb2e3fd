#include "zel/browser/ContentPolicy.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace zel::browser {
namespace {

TEST(ContentPolicy, onlyFilesInsideTheGuiFolderAreLocalPages)
{
    const ContentPolicy policy("/opt/zel/gui/", {});
    EXPECT_EQ(policy.guiFolder(), "/opt/zel/gui");
    struct Case {
        const char* address;
        bool local;
    };
    const std::vector<Case> cases{
        {"file:///opt/zel/gui/index.html", true},
        {"file:///opt/zel/gui/assets/app.js?v=3#top", true},
        {"file:///opt/zel/gui/a%20b.png", true},
        {"file:///opt/zel/gui", false},
        {"file:///opt/zel/gui/", false},
        {"file:///opt/zel/gui-old/index.html", false},
        {"file:///opt/zel/guide.html", false},
        {"file:///opt/zel/gui/../config/launcher.ini", false},
        {"file:///opt/zel/gui/%2e%2e/config/launcher.ini", false},
        {"file:///etc/passwd", false},
        {"file://server/opt/zel/gui/index.html", false},
        {"https://opt/zel/gui/index.html", false},
        {"qrc:/opt/zel/gui/index.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.isLocalPage(QUrl(c.address)), c.local) << c.address;
    }
    // Paths are told apart by letter case.
    EXPECT_FALSE(policy.isLocalPage(QUrl("file:///opt/zel/GUI/index.html")));
    EXPECT_FALSE(ContentPolicy("", {}).isLocalPage(QUrl("file:///index.html")));
}

TEST(ContentPolicy, requestsMayGoToLocalPagesTrustedHostsOverHttpsAndInlineContent)
{
    const ContentPolicy policy("/opt/zel/gui", {"auth.example.com", "Embed.Example.com"});
    struct Case {
        const char* address;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"file:///opt/zel/gui/fonts/a.woff2", true},
        {"https://auth.example.com/realms/vhz", true},
        {"https://AUTH.example.com:8443/x", true},
        {"https://embed.example.com/news.json", true},
        {"http://auth.example.com/realms/vhz", false},
        {"wss://auth.example.com/socket", false},
        {"https://auth.example.com.evil.test/", false},
        {"https://example.com/", false},
        {"https://127.0.0.1/", false},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"blob:file:///0c1b2a3d", true},
        {"file:///opt/zel/config/launcher.ini", false},
        {"zelcustom://launch?game=1", false},
        {"ftp://auth.example.com/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.allowsRequest(QUrl(c.address)), c.allowed) << c.address;
    }
    EXPECT_TRUE(policy.isTrustedRemote(QUrl("https://auth.example.com/")));
    EXPECT_FALSE(policy.isTrustedRemote(QUrl("file:///opt/zel/gui/index.html")));
}

} // namespace
} // namespace zel::browser
