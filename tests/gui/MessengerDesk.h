#pragma once

// The messenger's main window on the offscreen screen, against a scripted peer that
// answers a normal login (a small directory, presence, relogin).
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "ui/CDlgLogin.h"
#include "ui/CPellanorDlg.h"

#include "support/EventWait.h"
#include "support/FakeSecretStore.h"
#include "support/FastTimings.h"
#include "support/PeerRig.h"

#include <QLineEdit>

#include <memory>

// The messenger on the offscreen screen against a scripted peer.
struct Desk
{
    PeerRig rig;
    FakeSecretStore secrets;
    std::unique_ptr<DLG_UI::CPellanorDlg> window;

    Desk()
    {
        CMainSetting::SConfig config = rig.data.m_setting.Config();
        config.secrets = &secrets;
        rig.data.m_setting.SetConfig(config);
        rig.data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        rig.data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        STimings timings = FastTimings();
        timings.keepAliveMs = 200;
        window = std::make_unique<DLG_UI::CPellanorDlg>(rig.data, timings);
        window->SetNoticeStyle(ENoticeStyle::Popup); // never the desktop of whoever runs the tests
        window->Session().SetServerFetch(rig.Fetch());
        window->show();
    }
    bool SignIn(bool autoLogin = false)
    {
        DLG_UI::CDlgLogin* pane = window->LoginPane();
        pane->PasswordEdit()->setText(QStringLiteral("right"));
        window->Session().Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"),
                                autoLogin);
        return WaitUntil([&] { return window->Session().State() == CSessionController::EState::Online; });
    }
};
