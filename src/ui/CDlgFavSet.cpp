/*
 * Edits the favourites with two trees: the organisation chart on the left and the favourites on
 * the right. Both tree models are registered with the directory observer list so they follow
 * directory changes. Buttons and drops become CMainCommands calls; the dialog changes no data
 * itself. Detach removes both models from the list once, from done or from the destructor, and
 * done then reloads the directory.
 */
#include "CDlgFavSet.h"

#include "CDlgFolderCreate.h"
#include "CSimpleTreeCtrl.h"
#include "app/CMainCommands.h"
#include "app/CMainData.h"
#include "directory/CDirectoryObserverList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

CDlgFavSet::CDlgFavSet(CMainData& data, CMainCommands& commands, CDirectoryObserverList& observers,
                       QWidget* parent)
    : QDialog(parent), m_data(data), m_commands(commands), m_pObservers(&observers)
{
    setWindowTitle(data.Text(QStringLiteral("MAINMENU_FAVORITES_EDIT")));
    resize(640, 480);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(data.Text(QStringLiteral("ORGANIZATION_CHART")), this), 0, 0);
    layout->addWidget(new QLabel(data.Text(QStringLiteral("FAVORITES")), this), 0, 2);
    // The editor's trees open nothing from tree_n.conf and write nothing to it.
    m_pOrganization = new CSimpleTreeCtrl(data, CDirectoryTreeModel::ESide::Organization, QString(), this);
    m_pFavorites = new CSimpleTreeCtrl(data, CDirectoryTreeModel::ESide::Favorites, QString(), this);
    m_pOrganization->setObjectName(QStringLiteral("editorOrganization"));
    m_pFavorites->setObjectName(QStringLiteral("editorFavorites"));
    // Registered so the trees update with the directory; Detach must remove them before the trees
    // are destroyed.
    observers.Add(m_pOrganization->TreeModel());
    observers.Add(m_pFavorites->TreeModel());
    layout->addWidget(m_pOrganization, 1, 0);
    layout->addWidget(m_pFavorites, 1, 2);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    m_pAdd = new QPushButton(QStringLiteral("=>"), this);
    m_pRemove = new QPushButton(QStringLiteral("<="), this);
    middle->addWidget(m_pAdd);
    middle->addWidget(m_pRemove);
    middle->addStretch(1);
    layout->addLayout(middle, 1, 1);
    auto* buttons = new QHBoxLayout;
    m_pNewFolder = new QPushButton(data.Text(QStringLiteral("NEWFOLDER")), this);
    auto* ok = new QPushButton(data.Text(QStringLiteral("TXT_CHECK")), this);
    buttons->addWidget(m_pNewFolder);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons, 2, 0, 1, 3);
    connect(m_pAdd, &QPushButton::clicked, this, &CDlgFavSet::AddSelection);
    connect(m_pRemove, &QPushButton::clicked, this, &CDlgFavSet::RemoveSelection);
    connect(m_pNewFolder, &QPushButton::clicked, this, &CDlgFavSet::NewFolder);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // A drop of colleagues onto the favourites tree goes straight to DropOn with the node dropped
    // on and the dragged keys.
    const auto dropped = [this](TreeCtrlItem* target, const QStringList& keys) {
        m_commands.DropOn(target, keys);
    };
    connect(m_pFavorites, &CSimpleTreeCtrl::colleaguesDropped, this, dropped);
    // Both trees are filled from the directory now; only the top level of the favourites is
    // opened.
    m_pOrganization->Rebuild();
    m_pFavorites->Rebuild();
    m_pFavorites->expandToDepth(0);
}

CDlgFavSet::~CDlgFavSet()
{
    Detach();
}

void CDlgFavSet::Detach()
{
    // A null pointer marks the models as already removed, so done followed by the destructor
    // removes them only once.
    if (!m_pObservers)
        return;
    m_pObservers->RemoveObserver(m_pOrganization->TreeModel());
    m_pObservers->RemoveObserver(m_pFavorites->TreeModel());
    m_pObservers = nullptr;
}

void CDlgFavSet::AddSelection()
{
    const QList<TreeCtrlItem*> chosen = m_pOrganization->SelectedNodes();
    const QList<TreeCtrlItem*> targets = m_pFavorites->SelectedNodes();
    // With exactly one favourites node selected and it a user folder, the chosen colleagues go
    // into that folder; with none, several, or a node of another kind selected, they are added to
    // the favourites in general.
    if (targets.size() == 1 && CMainCommands::IsUserFolder(*targets.first())) {
        m_commands.DropOn(targets.first(), m_commands.CollectKeys(chosen, false));
        return;
    }
    m_commands.AddFavorites(chosen);
}

void CDlgFavSet::RemoveSelection()
{
    m_commands.DeleteFavorites(m_pFavorites->SelectedNodes());
}

void CDlgFavSet::NewFolder()
{
    auto* dialog = new CDlgFolderCreate(m_data, QString(), this);
    // The folder dialog deletes itself when closed; open() does not block, so the name is read in
    // the accepted handler, while the dialog still exists.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { m_commands.CreateFolder(dialog->Name()); });
    dialog->open();
}

void CDlgFavSet::done(int result)
{
    // The editor's views go; the server's list replaces whatever was changed here.
    Detach();
    m_commands.ReloadDirectory();
    QDialog::done(result);
}

} // namespace DLG_UI
