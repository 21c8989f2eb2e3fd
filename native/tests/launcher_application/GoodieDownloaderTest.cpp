/*
 * Drives the goodie downloader against a local scripted server and a temporary downloads folder. A
 * test publishes a list of labelled links, starts a download, pumps the downloader's executor
 * until the finished signal arrives, and then inspects the saved files, the recorded requests and
 * the log. Opening folders goes through an injected function that records each path it is asked
 * for, so no real file manager is involved. The fixture's members depend on one another, so their
 * declaration order matters.
 */
#include "zel/launcher_application/GoodieDownloader.h"

#include "tests/launcher_application/LoopbackClient.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/operations/OperationWaiting.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zel::launcher_application {
namespace {

using environment::ZelGameId;
using environment::ZelGoodieId;
using fundamentals::language::NivLanguage;
using test_support::DefaultLoggerCapture;
using test_support::ScriptedReply;
namespace goodies = environment::goodie_ids;
namespace games = environment::game_ids;

// The defaulted equality lets a test compare game, goodie and status of a signal in one
// expectation.
struct Outcome {
    ZelGameId game;
    ZelGoodieId goodie;
    bool status;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

class GoodieDownloaderTest : public ::testing::Test {
protected:
    GoodieDownloaderTest()
    {
        // Every finished signal is appended here, and download() recognises its own by the growth
        // of this vector.
        QObject::connect(&downloader, &GoodieDownloader::downloadGoodieFinished,
            [this](const ZelGameId& game, const ZelGoodieId& goodie, bool status) {
                outcomes.push_back({game, goodie, status});
            });
    }

    // One list item per pair of label and link.
    void publishList(const std::vector<std::pair<std::string, std::string>>& items)
    {
        std::string data;
        for (const auto& [label, link] : items) {
            // Doubled braces are literal braces for fmt, and the first placeholder puts a comma
            // before every item but the first. Labels and links go in unescaped, so they must not
            // contain quotes or backslashes.
            data += fmt::format(
                R"({}{{"label": "{}", "link": "{}", "size": 1}})", data.empty() ? "" : ", ", label, link);
        }
        loopback.server.script(
            "GET", "/api/goodies", {ScriptedReply::ok(R"({"data": [)" + data + "]}", "application/json")});
    }

    // Downloads and pumps until the outcome arrives.
    Outcome download(const ZelGameId& game, const ZelGoodieId& goodie, NivLanguage language = NivLanguage::English)
    {
        // The count is taken before the call so that a signal emitted during downloadGoodie
        // itself, as a refusal may do, is not missed, and an older outcome does not end the wait.
        const std::size_t before = outcomes.size();
        downloader.downloadGoodie(game, goodie, language);
        EXPECT_TRUE(test_support::runOperationsUntil(downloader.executor(), [&] { return outcomes.size() > before; }));
        // A timeout is recorded as a test failure but does not stop here. The guard keeps back()
        // off an empty vector, and the default outcome has status false; with earlier outcomes
        // present, the latest of those is returned.
        return outcomes.empty() ? Outcome{} : outcomes.back();
    }

    [[nodiscard]] std::string goodieFile(const std::string& goodie, const std::string& name) const
    {
        return downloads.path() + "/Varnholt ZEL Goodies/vantor3104/" + goodie + "/" + name;
    }

    [[nodiscard]] static std::string contents(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        // The marker keeps a file that cannot be opened apart from one that is merely empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    }

    // Every file below the folder, hidden ones too.
    [[nodiscard]] std::vector<std::string> filesBelow(const std::string& folder) const
    {
        std::vector<std::string> files;
        // Qt leaves out hidden entries unless asked, so without the flag a leftover file with a
        // leading dot would escape the counts. A folder that does not exist gives an empty list.
        QDirIterator entries(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            files.push_back(entries.next().toStdString());
        }
        return files;
    }

    // The folder has to exist before the environment variable takes its path, and the variable,
    // the loopback client and the list of opened paths have to exist before the downloader that
    // uses them. Keep this order when adding members.
    test_support::TemporaryFolder downloads;
    test_support::ScopedEnvironmentVariable downloadFolder{"XDG_DOWNLOAD_DIR", downloads.path()};
    testing::LoopbackClient loopback;
    std::vector<std::string> opened;
    // The second argument selects the account kind; the legacy test passes false. The function
    // reports success only for an existing directory, so a missing folder makes the downloader go
    // on to the parent.
    GoodieDownloader downloader{loopback.manager, true, nullptr, loopback.endpoint(), [this](const std::string& path) {
                                    opened.push_back(path);
                                    return QFileInfo(QString::fromStdString(path)).isDir();
                                }};
    std::vector<Outcome> outcomes;
};

TEST_F(GoodieDownloaderTest, everyItemOfTheGoodieIsSavedInItsDownloadsFolder)
{
    loopback.signIn();
    // The soundtrack owns the labels ending in 1 and 1.2. The one ending in 4 belongs to the
    // wallpapers and is listed to show that it is left alone.
    publishList({{"goodies.list.name.1", loopback.server.httpsUrl("/files/Main%20Theme.flac")},
        {"goodies.list.name.4", loopback.server.httpsUrl("/files/wallpaper.png")},
        {"goodies.list.name.1.2", loopback.server.httpsUrl("/files/credits.flac?sig=abc")}});
    // The replies are served in order, so the second download of the same link is recognisable by
    // its content.
    loopback.server.script(
        "GET", "/files/Main%20Theme.flac", {ScriptedReply::ok("theme v1"), ScriptedReply::ok("theme v2")});
    loopback.server.script("GET", "/files/credits.flac", {ScriptedReply::ok("credits")});
    DefaultLoggerCapture capture;

    EXPECT_EQ(download(games::vantor3104, goodies::soundtrack, NivLanguage::German),
        (Outcome{games::vantor3104, goodies::soundtrack, true}));

    // The saved name is the decoded last part of the path: %20 becomes a space, and the query of
    // the credits link does not end up in the file name.
    EXPECT_EQ(contents(goodieFile("soundtrack", "Main Theme.flac")), "theme v1");
    EXPECT_EQ(contents(goodieFile("soundtrack", "credits.flac")), "credits");
    // Counting everything below the downloads folder also shows that no temporary file stayed
    // behind.
    EXPECT_EQ(filesBelow(downloads.path()).size(), 2U);
    const auto list = loopback.server.requestsTo("/api/goodies");
    ASSERT_EQ(list.size(), 1U);
    // The language argument travels as a locale code in the query.
    EXPECT_EQ(list[0].queryItem("lang"), "de-DE");
    EXPECT_EQ(list[0].header("Authorization"), std::string("Bearer ") + testing::accessToken);
    EXPECT_FALSE(list[0].header("Cookie").has_value());
    const auto file = loopback.server.requestsTo("/files/credits.flac");
    ASSERT_EQ(file.size(), 1U);
    // The link's own query must reach the file request unchanged, while the bearer token sent to
    // the list service must not go along with it.
    EXPECT_EQ(file[0].query, "sig=abc");
    EXPECT_FALSE(file[0].header("Authorization").has_value());
    EXPECT_TRUE(loopback.server.requestsTo("/files/wallpaper.png").empty());
    EXPECT_TRUE(capture.contains("Downloading 'soundtrack' for 'vantor3104' finished."));

    // Downloading again replaces the files.
    EXPECT_TRUE(download(games::vantor3104, goodies::soundtrack).status);
    EXPECT_EQ(contents(goodieFile("soundtrack", "Main Theme.flac")), "theme v2");
    // Still two files: the new content took the old names instead of being stored beside them.
    EXPECT_EQ(filesBelow(downloads.path()).size(), 2U);
}

TEST_F(GoodieDownloaderTest, eachGoodieWithLabelsIsFetchedAndOpensAndOneWithoutIsRefused)
{
    loopback.signIn();
    // The site lists every label; each item is a file named after its label.
    const std::vector<std::string> labels = {"goodies.list.name.1", "goodies.list.name.1.2", "goodies.list.name.4",
        "goodies.list.name.5", "goodies.hollow.list.name.1", "goodies.hollow.list.name.3",
        "goodies.hollow.list.name.3.2", "goodies.hollow.list.name.3.3", "goodies.hollow.list.name.4",
        "goodies.hollow.list.name.4.2", "goodies.hollow.list.name.4.3"};
    struct GoodieCase {
        ZelGoodieId goodie;
        std::vector<std::string> fetchedLabels; // none: refused
    };
    // The labels a goodie may fetch. An empty list stands for a goodie that is known by id but has
    // no label, which must be refused.
    const std::vector<GoodieCase> cases = {
        {goodies::handbook, {"goodies.list.name.5"}},
        {goodies::artbook, {}},
        {goodies::comic, {}},
        {goodies::soundtrack, {"goodies.list.name.1", "goodies.list.name.1.2"}},
        {goodies::wallpapers, {"goodies.list.name.4"}},
        {goodies::hopArts, {"goodies.hollow.list.name.1"}},
        {goodies::hopSoundtrack,
            {"goodies.hollow.list.name.3", "goodies.hollow.list.name.3.2", "goodies.hollow.list.name.3.3"}},
        {goodies::hopTapes,
            {"goodies.hollow.list.name.4", "goodies.hollow.list.name.4.2", "goodies.hollow.list.name.4.3"}},
    };
    for (const GoodieCase& each : cases) {
        const std::string goodie = each.goodie.text().toStdString();
        SCOPED_TRACE(goodie);
        // Requests of the previous case have to be forgotten, since a refused goodie is later
        // expected to leave the record empty. The list and the files are therefore scripted again
        // for each case.
        loopback.server.reset();
        std::vector<std::pair<std::string, std::string>> items;
        for (const std::string& label : labels) {
            items.emplace_back(label, loopback.server.httpsUrl("/files/" + label + ".bin"));
            // Each file contains its own label, so a file saved under another one's name would
            // show up in the content check.
            loopback.server.script("GET", "/files/" + label + ".bin", {ScriptedReply::ok(label)});
        }
        publishList(items);
        DefaultLoggerCapture capture;

        const bool labelled = !each.fetchedLabels.empty();
        EXPECT_EQ(download(games::vantor3104, each.goodie), (Outcome{games::vantor3104, each.goodie, labelled}));

        std::vector<std::string> expected;
        for (const std::string& label : each.fetchedLabels) {
            expected.push_back(goodieFile(goodie, label + ".bin"));
            EXPECT_EQ(contents(expected.back()), label);
        }
        const std::string folder = downloads.path() + "/Varnholt ZEL Goodies/vantor3104/" + goodie;
        // Directory iteration has no guaranteed order, so both lists are sorted. Comparing them
        // whole also catches files of labels that belong to another goodie. For a refused goodie
        // the folder is missing and both are empty.
        std::vector<std::string> saved = filesBelow(folder);
        std::sort(saved.begin(), saved.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(saved, expected);

        opened.clear();
        downloader.openGoodiesDirectory(games::vantor3104, each.goodie);
        // After a download the folder exists, so the first attempt succeeds and no parent is
        // tried. For a refused goodie the opening function is not called at all.
        EXPECT_EQ(opened, labelled ? std::vector<std::string>{folder} : std::vector<std::string>{});
        if (!labelled) {
            EXPECT_TRUE(capture.contains(
                fmt::format("The ZEL goodie ID '{}' does not have default mapping to a backend label.", goodie),
                Poco::Message::PRIO_ERROR));
            // The refusal comes before the list is requested, not after an unsuccessful search
            // through it.
            EXPECT_TRUE(loopback.server.requests().empty());
        }
    }
}

TEST_F(GoodieDownloaderTest, requestsThatCannotSucceedFailWithTheirReason)
{
    loopback.signIn();
    publishList({{"goodies.list.name.5", loopback.server.httpsUrl("/files/art.pdf")}});
    // The message may be just a part of the logged line, as in the last case. The final field
    // tells whether the list service may be contacted before the failure.
    struct FailureCase {
        const char* label;
        ZelGameId game;
        ZelGoodieId goodie;
        std::string message;
        bool listFetched;
    };
    const std::vector<FailureCase> cases = {
        {"another game", games::grimoval3, goodies::artbook, "Game 'grimoval3' not supported in ZelGoodieDownloader.",
            false},
        {"a goodie without labels", games::vantor3104, goodies::comic,
            "The ZEL goodie ID 'comic' does not have default mapping to a backend label.", false},
        {"a page-made goodie id", games::vantor3104, ZelGoodieId(QStringLiteral("../../x")),
            "does not have default mapping", false},
    };
    for (const FailureCase& each : cases) {
        SCOPED_TRACE(each.label);
        loopback.server.reset();
        publishList({{"goodies.list.name.5", loopback.server.httpsUrl("/files/art.pdf")}});
        DefaultLoggerCapture capture;
        // The signal carries the ids exactly as they were passed in, even an invented one, so the
        // caller can match the failure to its request.
        EXPECT_EQ(download(each.game, each.goodie), (Outcome{each.game, each.goodie, false}));
        EXPECT_TRUE(capture.contains(each.message, Poco::Message::PRIO_ERROR)) << each.message;
        EXPECT_EQ(loopback.server.requestsTo("/api/goodies").size(), each.listFetched ? 1U : 0U);
    }

    // The list service fails.
    loopback.server.reset();
    // The handbook has a label, so this download gets past the id checks and fails only on the
    // server's answer.
    loopback.server.script("GET", "/api/goodies", {ScriptedReply::ofStatus(503)});
    DefaultLoggerCapture capture;
    EXPECT_FALSE(download(games::vantor3104, goodies::handbook).status);
    EXPECT_TRUE(capture.contains(
        "Failed getting goodies details for 'vantor3104' game, error code '503 - Service Unavailable'."));
    // This covers the refused cases above too, as the downloads folder is shared by the whole
    // test.
    EXPECT_TRUE(filesBelow(downloads.path()).empty());
}

TEST_F(GoodieDownloaderTest, theLegacyAccountFailsAtOnceWithoutARequest)
{
    // The second argument, false, is what makes this a legacy account. The opening function plays
    // no part here.
    GoodieDownloader legacy(
        loopback.manager, false, nullptr, loopback.endpoint(), [](const std::string&) { return true; });
    std::vector<bool> statuses;
    QObject::connect(&legacy, &GoodieDownloader::downloadGoodieFinished,
        [&](const ZelGameId&, const ZelGoodieId&, bool status) { statuses.push_back(status); });
    DefaultLoggerCapture capture;

    // Nothing pumps the executor after this call, so the failure signal has to be emitted before
    // it returns, with no operation left behind.
    legacy.downloadGoodie(games::vantor3104, goodies::wallpapers);

    EXPECT_EQ(statuses, std::vector<bool>{false});
    EXPECT_FALSE(legacy.executor().hasOperations());
    EXPECT_TRUE(capture.contains("Goodies downloading not supported for NIV auth. Failing..."));
    EXPECT_TRUE(loopback.server.requests().empty());
}

TEST_F(GoodieDownloaderTest, hostileLinksAreRefusedBeforeAnythingIsFetchedOrWritten)
{
    loopback.signIn();
    struct LinkCase {
        const char* label;
        std::string link;
    };
    const auto https = [&](const std::string& path) { return loopback.server.httpsUrl(path); };
    // Several links look harmless until they are percent-decoded: '..%2F..%2Fx' turns into
    // '../../x', %5C into a backslash and %0A into a line feed. Windows treats con and LPT1 as
    // devices in either letter case, even with a suffix. The plain http link has a good file name,
    // so only its scheme can be the reason for refusal.
    const std::vector<LinkCase> cases = {
        {"parent step", https("/files/..")},
        {"encoded parent steps", https("/files/..%2F..%2Fx")},
        {"encoded separator", https("/files/a%2Fb")},
        {"encoded dots", https("/files/%2e%2e")},
        {"encoded backslash", https("/files/%5C")},
        {"backslash inside", https("/files/a%5Cb.png")},
        {"control character", https("/files/a%0Ab.png")},
        {"leading dot", https("/files/.bashrc")},
        {"reserved device name", https("/files/con")},
        {"reserved device name with suffix", https("/files/LPT1.txt")},
        {"no file name", https("/files/")},
        {"plain http", loopback.server.httpUrl("/files/wallpaper.png")},
        {"another scheme", "file:///etc/hostname"},
    };
    for (const LinkCase& each : cases) {
        SCOPED_TRACE(each.label);
        loopback.server.reset();
        // The wallpapers goodie maps to this one label, so the link under test is sure to be
        // selected.
        publishList({{"goodies.list.name.4", each.link}});
        DefaultLoggerCapture capture;

        EXPECT_FALSE(download(games::vantor3104, goodies::wallpapers).status);

        EXPECT_TRUE(capture.contains("Refusing the goodie link", Poco::Message::PRIO_ERROR));
        const auto requests = loopback.server.requests();
        // The single request is the one for the list, so the link itself was not contacted. The
        // assertion stops the test here because the next line reads the first element.
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].path, "/api/goodies");
        EXPECT_TRUE(filesBelow(downloads.path()).empty());
    }
}

TEST_F(GoodieDownloaderTest, onlyKnownGoodieFoldersOpenAndNeverAboveTheGoodiesRoot)
{
    const std::string root = downloads.path() + "/Varnholt ZEL Goodies";
    const std::string folder = root + "/vantor3104/hopTapes";
    DefaultLoggerCapture capture;

    // Nothing downloaded yet: the parents are tried up to the root, which does not exist either.
    downloader.openGoodiesDirectory(games::vantor3104, goodies::hopTapes);
    // Each failed attempt moves one folder up. The downloads folder above the root does exist and
    // would have opened, so its absence from this list proves that the climb ends at the root.
    EXPECT_EQ(opened, (std::vector<std::string>{folder, root + "/vantor3104", root}));
    // The log names the folder that was asked for, not the parents tried after it.
    EXPECT_TRUE(capture.contains("Invalid path passed: '" + folder + "'."));

    // With the game's folder present, the second attempt succeeds and the root is no longer
    // reached.
    QDir().mkpath(QString::fromStdString(root + "/vantor3104"));
    opened.clear();
    downloader.openGoodiesDirectory(games::vantor3104, goodies::hopTapes);
    EXPECT_EQ(opened, (std::vector<std::string>{folder, root + "/vantor3104"}));

    QDir().mkpath(QString::fromStdString(folder));
    opened.clear();
    downloader.openGoodiesDirectory(games::vantor3104, goodies::hopTapes);
    EXPECT_EQ(opened, std::vector<std::string>{folder});

    struct UnknownCase {
        ZelGameId game;
        ZelGoodieId goodie;
    };
    // Ids that would lead out of the goodies root when used as path parts, plus the comic, a
    // regular id that is refused because it has no label.
    for (const UnknownCase& each : std::vector<UnknownCase>{{ZelGameId(QStringLiteral("..")), goodies::hopTapes},
             {games::vantor3104, ZelGoodieId(QStringLiteral("../../.."))},
             {ZelGameId(QStringLiteral("/etc")), ZelGoodieId(QStringLiteral("passwd"))},
             {games::vantor3104, goodies::comic}}) {
        SCOPED_TRACE(each.game.text().toStdString() + " " + each.goodie.text().toStdString());
        opened.clear();
        downloader.openGoodiesDirectory(each.game, each.goodie);
        // An empty list means that a refused pair does not fall back to a parent folder either.
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_TRUE(capture.contains("Refusing to open the goodies folder of the unknown game '/etc' or goodie 'passwd'.",
        Poco::Message::PRIO_WARNING));
}

} // namespace
} // namespace zel::launcher_application
