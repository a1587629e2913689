#pragma once

#include "directory/CDirectoryObserverList.h"

#include <QWidget>

class CMainData;
class QLabel;
class QLineEdit;

namespace COM_CONTROL {
class CBmpMenuButton;
}

namespace DLG_UI {

class CSimpleTreeCtrl;

// The main pane shown while logged in: the own-info area and under it the
// organization tree (and the favorites tree when the server gives favorites a tab);
// the talk list grows into it.
class CDlgMain : public QWidget
{
    Q_OBJECT
public:
    explicit CDlgMain(CMainData& data, QWidget* parent = nullptr);
    // The tree's expansion and the talk list are kept for the next run when the pane goes.
    ~CDlgMain() override;
    // Presence or the own record changed: the own-info area follows.
    void Refresh();
    // The directory was (re)loaded: the trees are shown anew as well.
    void Rebuild();
    // The search box changed: the trees are rebuilt with its trimmed text as filter.
    void Search();
    // The trees' expanded departments to tree_n.conf, at the end of the session.
    void SaveExpand();
    COM_CONTROL::CBmpMenuButton* StatusButton() const { return m_pStatus; }
    CSimpleTreeCtrl* OrganizationTree() const { return m_pTree; }
    QLineEdit* SearchBox() const { return m_pSearch; }
    // Null without a favorites tab.
    CSimpleTreeCtrl* FavoritesTree() const { return m_pFavorites; }

private:
    CMainData& m_data;
    COM_CONTROL::CBmpMenuButton* m_pStatus;
    QLabel* m_pName;
    QLabel* m_pCount;
    QLineEdit* m_pSearch;
    QString m_strSearch;
    CSimpleTreeCtrl* m_pTree;
    CSimpleTreeCtrl* m_pFavorites = nullptr;
    CDirectoryObserverList m_observers;
};

} // namespace DLG_UI
