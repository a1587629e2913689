#pragma once

#include "app/CMainData.h"

#include "ScriptedPeer.h"
#include "TestDirs.h"

#include <functional>

// A client's data (settings in a folder of its own) and a scripted messenger peer that
// answers a normal login: USER/LOGIN (password "right"; MODE="SILENT" when asked),
// the directory in three parts, ALARM/LIVE with one presence, and USER/RELOGIN. The
// server description fetch points the session at the peer. Tests replace any rule.
struct PeerRig
{
    TestDir dir;
    CMainData data;
    ScriptedPeer peer;
    bool fetchOk = true;

    PeerRig()
    {
        CMainSetting::SConfig config = data.m_setting.Config();
        config.filePath = dir.Path(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        peer.On("USER/LOGIN", [](const QString& request) {
            const bool right = request.contains(QStringLiteral("PASS=\"right\""));
            const bool silent = request.contains(QStringLiteral("MODE=\"SILENT\""));
            return QStringList{Msg(
                "USER",
                right ? QStringLiteral("<LOGIN RESULT=\"1\" USERKEY=\"U1\" ID=\"dana\" USERNAME=\"Dana Kim\" "
                                       "MODE=\"%1\"/>")
                            .arg(silent ? "SILENT" : "")
                      : QStringLiteral("<LOGIN RESULT=\"2\"/>"))};
        });
        peer.On("USER/USERLIST", [this](const QString&) {
            const int part = peer.Count("USER/USERLIST") - 1;
            return QStringList{
                Msg("USER", QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"2\"><ITEM NAME=\"P%1\" "
                                           "KEY=\"K%1\" PKEY=\"D1\" STATUS=\"1\"/></USERLIST>")
                                .arg(part))};
        });
        peer.On("ALARM/LIVE", [](const QString&) {
            return QStringList{Msg("ALARM", QStringLiteral("<LIVE COUNT=\"\" STATUS=\"K0:5:|\"/>"))};
        });
        peer.On("USER/RELOGIN", [](const QString&) {
            return QStringList{Msg("USER", QStringLiteral("<RELOGIN RESULT=\"1\" STATUS=\"\"/>"))};
        });
    }
    // The server description as the session fetches it: the peer's port.
    std::function<void(const QString&, std::function<void(bool)>)> Fetch()
    {
        return [this](const QString&, std::function<void(bool)> done) {
            data.m_server.m_nServerInfoPort = peer.Port();
            done(fetchOk);
        };
    }
};
