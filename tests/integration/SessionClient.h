#pragma once

#include "DevServerHarness.h"

#include "app/CMainData.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/RecordingUi.h"
#include "support/SessionRecorder.h"
#include "support/TestDirs.h"

#include <memory>

namespace devtest {

// One client program without windows against the reference server: its data
// (settings in a folder of its own), the server description fetched over real HTTP,
// the session with its windows recorded, and what the session went through.
struct SessionClient
{
    using State = CSessionController::EState;

    TestDir dir;
    CMainData data;
    RecordingUi ui;
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<CServerDiscovery> discovery;
    std::unique_ptr<CSessionController> session;
    std::unique_ptr<SessionRecorder> seen;

    explicit SessionClient(STimings timings = FastTimings())
    {
        CMainSetting::SConfig config;
        config.filePath = dir.Path(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        discovery = std::make_unique<CServerDiscovery>(data.m_server, SDiscoveryConfig());
        discovery->SetUseSystemProxy(false);
        discovery->SetTimeoutMs(2000);
        session = std::make_unique<CSessionController>(data, ui, trusted, timings);
        seen = std::make_unique<SessionRecorder>(*session);
        session->SetServerFetch([this](const QString& host, std::function<void(bool)> done) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection =
                QObject::connect(discovery.get(), &CServerDiscovery::finished, [connection, done](bool ok) {
                    QObject::disconnect(*connection);
                    done(ok);
                });
            discovery->Fetch(host);
        });
    }
    // The server field as a user types it: the web server's address and port.
    void Login(SServer& server, const QString& id, const QString& password)
    {
        session->Login(id, password, QStringLiteral("127.0.0.1:%1").arg(server->WebPort()), false);
    }
    bool WaitState(State state, int boundMs = 10000)
    {
        return WaitUntil([&] { return session->State() == state; }, boundMs);
    }
};

} // namespace devtest
