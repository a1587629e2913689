#include "CDlgMain.h"

#include "CBmpMenuButton.h"
#include "CSimpleTreeCtrl.h"
#include "app/CMainData.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace DLG_UI {

CDlgMain::CDlgMain(CMainData& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 242));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    // The own-info area: status button, name, counts.
    auto* own = new QHBoxLayout;
    m_pStatus = new COM_CONTROL::CBmpMenuButton(data, this);
    m_pStatus->ShowCode(data.m_session.nMyStatus == 0 ? 1 : data.m_session.nMyStatus);
    own->addWidget(m_pStatus);
    auto* texts = new QVBoxLayout;
    m_pName = new QLabel(this);
    m_pName->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: bold;"));
    m_pCount = new QLabel(this);
    texts->addWidget(m_pName);
    texts->addWidget(m_pCount);
    own->addLayout(texts, 1);
    layout->addLayout(own);

    // The search box: the trees show only what matches, with the matches' departments open.
    m_pSearch = new QLineEdit(this);
    m_pSearch->setObjectName(QStringLiteral("search"));
    m_pSearch->setPlaceholderText(data.Text(QStringLiteral("MAIN_SEARCH")));
    m_pSearch->setClearButtonEnabled(true);
    layout->addWidget(m_pSearch);

    // tree_n.conf sits next to the settings file, in the user's Messenger folder.
    const QString settingsFile = data.m_setting.Config().filePath;
    const QString folder =
        settingsFile.isEmpty() ? CMainData::DefaultMessengerDir() : QFileInfo(settingsFile).absolutePath();
    const QString expandFile = folder + QStringLiteral("/tree_n.conf");
    const bool favoritesTab = data.m_server.m_nFavTab != 0;
    m_pTree = new CSimpleTreeCtrl(
        data, favoritesTab ? CDirectoryTreeModel::ESide::Organization : CDirectoryTreeModel::ESide::All,
        expandFile, this);
    m_pTree->setObjectName(QStringLiteral("organizationTree"));
    m_observers.Add(m_pTree->TreeModel());
    layout->addWidget(m_pTree, 1);
    if (favoritesTab) {
        m_pFavorites = new CSimpleTreeCtrl(data, CDirectoryTreeModel::ESide::Favorites, expandFile, this);
        m_pFavorites->setObjectName(QStringLiteral("favoritesTree"));
        m_observers.Add(m_pFavorites->TreeModel());
        layout->addWidget(m_pFavorites, 1);
    }
    connect(m_pSearch, &QLineEdit::textChanged, this, [this] { Search(); });
    data.m_directory.SetObserver(&m_observers);
    Refresh();
}

CDlgMain::~CDlgMain()
{
    // The tree's expansion and the talk list are kept for the next run when the pane goes.
    SaveExpand();
    m_data.SaveTalkList();
    m_data.m_directory.SetObserver(nullptr);
}

void CDlgMain::SaveExpand()
{
    // The favorites tree's departments are in the same directory list: one file.
    m_pTree->SaveExpand();
}

void CDlgMain::Rebuild()
{
    const QString filter = m_pSearch->text().trimmed();
    m_pTree->Rebuild(filter);
    if (m_pFavorites)
        m_pFavorites->Rebuild(filter);
    Refresh();
}

void CDlgMain::Search()
{
    const QString filter = m_pSearch->text().trimmed();
    if (filter == m_strSearch)
        return; // spaces around the text change nothing
    m_strSearch = filter;
    Rebuild();
}

void CDlgMain::Refresh()
{
    const SSessionValues& session = m_data.m_session;
    QString name = session.myInfo.NAME;
    if (!session.myInfo.NICKNAME.isEmpty())
        name += QStringLiteral(" (%1)").arg(session.myInfo.NICKNAME);
    m_pName->setText(name);
    QSet<QString> people;
    int online = 0;
    for (const auto& user : m_data.m_directory.Users()) {
        if (user->KEY.contains(QLatin1String(CDirectory::kHiddenKeyMark)) || people.contains(user->KEY))
            continue;
        people.insert(user->KEY);
        online += user->IsOnline() ? 1 : 0;
    }
    m_pCount->setText(QStringLiteral("%1 / %2").arg(online).arg(people.size()));
}

} // namespace DLG_UI
