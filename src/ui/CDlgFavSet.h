#pragma once

#include <QDialog>

class CMainCommands;
class CMainData;
class CDirectoryObserverList;
class QPushButton;

namespace DLG_UI {

class CSimpleTreeCtrl;

// The favorites editor: the organization chart and the favorites side by side. Every
// move is sent at once; closing it asks the server for the whole directory again so
// that what the pane shows is what the server keeps.
class CDlgFavSet : public QDialog
{
    Q_OBJECT
public:
    CDlgFavSet(CMainData& data, CMainCommands& commands, CDirectoryObserverList& observers,
               QWidget* parent = nullptr);
    ~CDlgFavSet() override;

    CSimpleTreeCtrl* OrganizationTree() const { return m_pOrganization; }
    CSimpleTreeCtrl* FavoritesTree() const { return m_pFavorites; }
    QPushButton* AddButton() const { return m_pAdd; }
    QPushButton* RemoveButton() const { return m_pRemove; }
    QPushButton* NewFolderButton() const { return m_pNewFolder; }

    // "=>": the organization selection into favorites (into the selected folder when
    // one is selected on the right). "<=": the favorites selection out.
    void AddSelection();
    void RemoveSelection();
    // Opens the folder dialog; a name given creates the folder.
    void NewFolder();

protected:
    void done(int result) override;

private:
    void Detach();

    CMainData& m_data;
    CMainCommands& m_commands;
    CDirectoryObserverList* m_pObservers;
    CSimpleTreeCtrl* m_pOrganization;
    CSimpleTreeCtrl* m_pFavorites;
    QPushButton* m_pAdd;
    QPushButton* m_pRemove;
    QPushButton* m_pNewFolder;
};

} // namespace DLG_UI
