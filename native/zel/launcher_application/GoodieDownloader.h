#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/language/Language.h"
#include "zel/http/ServiceEndpoint.h"
#include "zel/operating_system/Shell.h"
#include "zel/scheduling/OperationExecutor.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <string>
#include <vector>

namespace zel::fundamentals {
class AbortSignal;
}
namespace zel::http {
class HttpClientManager;
}

namespace zel::launcher_application {

// The game's web site, where the goodies list is published: https on port 443 of its built-in
// host.
[[nodiscard]] http::ServiceEndpoint goodiesSiteEndpoint();

// Downloads the game's extras ("goodies") from its web site into the player's Downloads folder,
// and opens a goodie's folder in the desktop's file browser. Slots run on the main thread; the
// downloads run one at a time on the downloader's own executor, which the application pumps.
class GoodieDownloader : public QObject {
    Q_OBJECT

public:
    // The web site of the game and the desktop's default handler.
    GoodieDownloader(http::HttpClientManager& httpClientManager, bool usesMakerAccount, QObject* parent);
    // Any https site, and the opener that openGoodiesDirectory hands folders to.
    GoodieDownloader(http::HttpClientManager& httpClientManager, bool usesMakerAccount, QObject* parent,
        http::ServiceEndpoint siteEndpoint, operating_system::ShellOpener folderOpener);
    // Shuts the executor down: a running download is aborted and waited for, queued ones go.
    ~GoodieDownloader() override;
    GoodieDownloader(const GoodieDownloader&) = delete;
    GoodieDownloader& operator=(const GoodieDownloader&) = delete;

    [[nodiscard]] scheduling::OperationExecutor& executor() noexcept { return m_executor; }

    // The backend labels of the goodie's list items. Throws std::logic_error for a goodie without
    // labels.
    [[nodiscard]] static const std::vector<std::string>& goodieLabels(const environment::ZelGoodieId& goodie);
    // "Varnholt ZEL Goodies" in the Downloads folder. Throws PathError when the system gives no
    // Downloads folder.
    [[nodiscard]] static file_system::Path goodiesRoot();
    // The root, then the game id, then the goodie id. Throws PathError for an id that is no
    // file name.
    [[nodiscard]] static file_system::Path goodiesFolder(
        const environment::ZelGameId& game, const environment::ZelGoodieId& goodie);
    // The last segment of the link's path, fully decoded. Throws TracedError for a link that is
    // not https, and for a name that is empty, "." or "..", starts with a dot, holds a separator,
    // a control character or a character no file name may hold, or is a reserved device name.
    [[nodiscard]] static std::string goodieFileName(const QString& link);

    // Every file of the goodie, on the calling (worker) thread; throws on the first failure.
    void downloadGoodieFiles(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie,
        fundamentals::language::NivLanguage language, const fundamentals::AbortSignal& abortSignal);

signals:
    void downloadGoodieFinished(
        const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie, bool status);

public slots:
    // Ends in one downloadGoodieFinished for the game and goodie, unless the executor is
    // shutting down.
    void downloadGoodie(const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie,
        zel::fundamentals::language::NivLanguage language = zel::fundamentals::language::NivLanguage::English);
    // Opens the goodie's folder, or the nearest existing folder above it up to the goodies root.
    // Ids of no known game or goodie are refused. Reports nothing.
    void openGoodiesDirectory(const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie);

private:
    [[nodiscard]] QByteArray fetchGoodiesList(const environment::ZelGameId& game,
        fundamentals::language::NivLanguage language, const fundamentals::AbortSignal& abortSignal);
    void saveGoodieFile(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie, const QString& link,
        const fundamentals::AbortSignal& abortSignal);
    [[nodiscard]] QByteArray fetchGoodieFile(const QString& link, const fundamentals::AbortSignal& abortSignal);

    scheduling::OperationExecutor m_executor;
    http::HttpClientManager& m_httpClientManager;
    bool m_usesMakerAccount;
    http::ServiceEndpoint m_siteEndpoint;
    operating_system::ShellOpener m_folderOpener;
};

} // namespace zel::launcher_application
