#pragma once

// Real clients (the whole main window, offscreen) signed in to the reference server.
#include "integration/DevServerHarness.h"

#include "app/CMainData.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgMain.h"
#include "ui/CPellanorDlg.h"
#include "ui/CSimpleTreeCtrl.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/TestDirs.h"

#include <QMenu>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <memory>

using devtest::SServer;
using DLG_UI::CDlgMain;
using DLG_UI::CPellanorDlg;
using DLG_UI::CSimpleTreeCtrl;

namespace {

// The window on the screen of a room, or null.
inline DLG_UI::CChatDlg* ChatWindow(CChatRoom* room)
{
    return room ? dynamic_cast<DLG_UI::CChatDlg*>(room->View()) : nullptr;
}

// Short intervals, but a real server on a busy test machine gets time to answer the
// keep-alive: a late answer would drop and renew the connection in the middle of a test.
inline STimings DeskTimings()
{
    STimings t = FastTimings();
    t.keepAliveAnswerMs = 3000;
    return t;
}

// The sample company with the favorites on their own tab, plus whatever options a test adds.
SRV::CCompany Company(const QList<SRV::SOption>& extra = {})
{
    SRV::CCompany company = devtest::SampleCompany();
    company.options.append({QStringLiteral("favtab"), QStringLiteral("1"), {}, {}});
    company.options += extra;
    return company;
}

// One user's program: its folder (kept across a restart), data and main window.
struct SClient
{
    std::shared_ptr<TestDir> dir;
    CMainData data;
    std::unique_ptr<CPellanorDlg> window;

    explicit SClient(std::shared_ptr<TestDir> folder = std::make_shared<TestDir>()) : dir(std::move(folder))
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        CMainSetting::SConfig config;
        config.filePath = dir->Path(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        data.m_setting.Load();
        window = std::make_unique<CPellanorDlg>(data, DeskTimings());
        window->SetNoticeStyle(ENoticeStyle::Popup); // never the desktop of whoever runs the tests
        window->Discovery().SetUseSystemProxy(false);
        window->resize(360, 650);
        window->show();
    }
    ~SClient()
    {
        // Signs out as a user quitting would; the pane saves what it keeps.
        window->Session().Shutdown();
        window.reset();
    }
    bool Login(SServer& server, const char* id)
    {
        window->Session().Login(QString::fromLatin1(id), QStringLiteral("orbelin") + QLatin1String(id),
                                QStringLiteral("127.0.0.1:%1").arg(server->WebPort()), false);
        return WaitUntil([&] {
            return window->MainPane() && window->MainPane()->isVisible() &&
                   window->Session().State() == CSessionController::EState::Online;
        });
    }
    CDlgMain* Pane() const { return window->MainPane(); }
    CSimpleTreeCtrl* Org() const { return Pane()->OrganizationTree(); }
    CSimpleTreeCtrl* Fav() const { return Pane()->FavoritesTree(); }
    // The placement of a key that this tree shows.
    TreeCtrlItem* Node(CSimpleTreeCtrl* tree, const QString& key) const
    {
        QList<TreeCtrlItem*> nodes;
        data.m_directory.CollectPlacements(key, nodes);
        data.m_directory.CollectDepartments(key, nodes);
        for (TreeCtrlItem* node : std::as_const(nodes))
            if (node->shown && tree->TreeModel()->IndexOf(node).isValid())
                return node;
        return nullptr;
    }
    void Select(CSimpleTreeCtrl* tree, const QStringList& keys)
    {
        tree->selectionModel()->clearSelection();
        for (const QString& key : keys) {
            const QModelIndex index = tree->TreeModel()->IndexOf(Node(tree, key));
            ASSERT_TRUE(index.isValid()) << key.toStdString();
            tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    void ShowTab(CDlgMain::ETab tab) { Pane()->Tabs()->setCurrentIndex(Pane()->TabIndex(tab)); }
    // The children of the favorites root, as "U:name" / "G:name", sorted.
    QStringList Favorites() const
    {
        QStringList out;
        if (const TreeCtrlItem* root = data.m_directory.FindDepartment(QStringLiteral("-1")))
            for (const TreeCtrlItem* child : root->children)
                out << (child->isUser ? QStringLiteral("U:") : QStringLiteral("G:")) + child->NAME;
        out.sort();
        return out;
    }
    // The users a tree shows, by name, depth first.
    QStringList ShownUsers(CSimpleTreeCtrl* tree, const QModelIndex& parent = {}) const
    {
        QStringList names;
        QAbstractItemModel* model = tree->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const TreeCtrlItem* node = tree->TreeModel()->Node(index);
            if (node && node->isUser)
                names << node->NAME;
            names += ShownUsers(tree, index);
        }
        return names;
    }
};

} // namespace
