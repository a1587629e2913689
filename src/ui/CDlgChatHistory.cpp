/*
 * Builds the history browser and sends each search to one of two sources: the server search when
 * no local file is set, otherwise the local history reader. Search makes that choice.
 * StartServerSearch cancels any local search and sends a query built from the account and the
 * dates and keyword shown. A local search aborts the server one and keeps the number it returns in
 * m_nSearch. Local results come back as signals tagged with a search number, and any number but
 * the current one is dropped, so rows from an earlier search never mix into the list. Choosing a
 * row fetches its text from the source named by its hidden mark, and either answer lands in the
 * HTML view.
 */
#include "CDlgChatHistory.h"

#include "COHtmlView.h"
#include "app/CMainData.h"
#include "history/CHistoryPeriod.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {
// The list's column order. kMark stays hidden and holds "S" on rows from the server; ShowChosen
// reads it to pick the source.
enum EColumn
{
    kNames,
    kPreview,
    kTime,
    kMark,
};
// Item data role under the names column that holds a server row's uuid; local rows store an empty
// string here.
constexpr int kUuidRole = Qt::UserRole + 1;
// 7 days × 24 hours × 3600 seconds, the span Open starts with.
constexpr qint64 kWeekSeconds = 604800;
} // namespace

// m_now reads the system clock until SetClock replaces it, so every date computed here can be
// fixed from outside.
CDlgChatHistory::CDlgChatHistory(CMainData& data, const SAccount& account, QWidget* parent)
    : QDialog(parent), m_data(data), m_account(account), m_now([] { return QDateTime::currentDateTime(); })
{
    setWindowTitle(data.Text(QStringLiteral("HISTORY_TITLE")));
    setObjectName(QStringLiteral("chatHistory"));
    // One solid colour behind everything.
    setAutoFillBackground(true);
    QPalette back = palette();
    back.setColor(QPalette::Window, QColor(236, 241, 248));
    setPalette(back);
    resize(680, 600); // the three columns side by side

    m_pPeriod = new QComboBox(this);
    // The order of these four entries gives the index that ChoosePeriod passes to
    // CHistoryPeriod::Start and that Open sets as CHistoryPeriod::kWeek.
    for (const char* key : {"HISTORY_WEEK", "HISTORY_MONTH", "HISTORY_3MONTH", "HISTORY_6MONTH"})
        m_pPeriod->addItem(data.Text(QString::fromLatin1(key)));
    m_pFrom = new QDateEdit(this);
    m_pTo = new QDateEdit(this);
    for (QDateEdit* edit : {m_pFrom, m_pTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_pKeyword = new QLineEdit(this);
    m_pKeyword->setObjectName(QStringLiteral("keyword"));
    m_pSearch = new QPushButton(data.Text(QStringLiteral("SEARCHBUTTON")), this);
    // As the default button, Enter in the dialog starts a search.
    m_pSearch->setDefault(true);
    m_pOpenFile = new QPushButton(data.Text(QStringLiteral("HISTORY_LOCALFILE")), this);
    m_pOpenFile->setObjectName(QStringLiteral("localFile"));
    // Local history only where there is some.
    m_pOpenFile->setVisible(!account.localFile.isEmpty());

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("results"));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setHeaderLabels({data.Text(QStringLiteral("HISTORY_CHATS")),
                              data.Text(QStringLiteral("HISTORY_TITLE")),
                              data.Text(QStringLiteral("HISTORY_DATE")), QString()});
    m_pList->header()->setSectionsMovable(true);
    m_pList->setColumnWidth(kNames, 180);
    m_pList->setColumnWidth(kPreview, 270);
    // At least its 80 pixels, and wide enough for the whole time in the font used.
    m_pList->setColumnWidth(
        kTime,
        qMax(80, m_pList->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16));
    // The source mark is for the program, not for reading.
    m_pList->setColumnHidden(kMark, true);
    m_pView = new COHtmlView(this);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pStatus->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_pPeriod);
    dates->addWidget(m_pFrom);
    dates->addWidget(new QLabel(QStringLiteral("~"), this));
    dates->addWidget(m_pTo);
    dates->addStretch(1);
    layout->addLayout(dates);
    auto* words = new QHBoxLayout;
    words->addWidget(m_pKeyword, 1);
    words->addWidget(m_pSearch);
    words->addWidget(m_pOpenFile);
    layout->addLayout(words);
    layout->addWidget(m_pList, 1);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pView, 1);

    // activated fires only on a user's choice, not on setCurrentIndex, so ChoosePeriod setting the
    // index does not call itself again.
    connect(m_pPeriod, &QComboBox::activated, this, &CDlgChatHistory::ChoosePeriod);
    connect(m_pSearch, &QPushButton::clicked, this, &CDlgChatHistory::Search);
    connect(m_pKeyword, &QLineEdit::returnPressed, this, &CDlgChatHistory::Search);
    connect(m_pOpenFile, &QPushButton::clicked, this, [this] {
        // An injected chooser takes the place of the file dialog; an empty path means the user
        // cancelled, and the current source stays as it was.
        const QString path =
            m_chooseFile
                ? m_chooseFile()
                : QFileDialog::getOpenFileName(this, m_data.Text(QStringLiteral("HISTORY_LOCALFILE")),
                                               m_account.localFile, QStringLiteral("*.dat"));
        if (!path.isEmpty())
            UseLocalFile(path);
    });
    connect(m_pList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowChosen(item); });

    // Local rows come in batches as they are found; only the search shown counts.
    connect(&m_local, &CLocalHistory::rowsFound, this, [this](int search, const SLocalHistoryRows& rows) {
        // Rows from a cancelled or replaced local search still arrive tagged with their old number
        // and are ignored here.
        if (search != m_nSearch)
            return;
        for (const SLocalHistoryRow& row : rows)
            AddRow(row.names, row.preview, row.time, row.mark, {});
    });
    // A restart of the current search empties the list, so rows it already sent are not listed
    // twice.
    connect(&m_local, &CLocalHistory::searchRestarted, this, [this](int search) {
        if (search == m_nSearch)
            m_pList->clear();
    });
    connect(&m_local, &CLocalHistory::searchFinished, this, [this](int search, int count) {
        if (search != m_nSearch)
            return;
        SetStatus(QStringLiteral("HISTORY_FOUND"), QString::number(count));
        emit searchDone();
    });
    connect(&m_local, &CLocalHistory::searchFailed, this,
            [this](int search, CLocalHistory::EError error, const QString&) {
                if (search != m_nSearch)
                    return;
                // Both NotADatabase and NotAHistoryFile show the same text; any error not named
                // here gets the general failure text.
                const char* key = error == CLocalHistory::EError::Missing           ? "HISTORY_NOFILE"
                                  : error == CLocalHistory::EError::Locked          ? "HISTORY_LOCKED"
                                  : error == CLocalHistory::EError::NotADatabase    ? "HISTORY_NOTHISTORY"
                                  : error == CLocalHistory::EError::NotAHistoryFile ? "HISTORY_NOTHISTORY"
                                                                                    : "HISTORY_FAILED";
                SetStatus(QString::fromLatin1(key));
                emit searchDone();
            });
    connect(&m_local, &CLocalHistory::recordRead, this, [this](int request, const QString& html) {
        // Only the record asked for last is shown; an answer to an earlier click is dropped.
        if (request != m_nRecord)
            return;
        m_pView->LoadDocument(html);
        emit conversationShown();
    });
    // Maps a user key to the name in the directory; a key the directory does not know gives an
    // empty name.
    m_server.SetNameLookup([&data](const QString& key) {
        const TreeCtrlItem* user = data.m_directory.FindUser(key);
        return user ? user->NAME : QString();
    });
    connect(&m_server, &CHistorySearch::searchFinished, this, [this](const SServerHistoryRows& rows) {
        // Server rows carry their uuid, which ShowChosen later sends back to fetch the
        // conversation.
        for (const SServerHistoryRow& row : rows)
            AddRow(row.participants, row.preview, row.time, row.mark, row.uuid);
        SetStatus(QStringLiteral("HISTORY_FOUND"), QString::number(rows.size()));
        emit searchDone();
    });
    connect(&m_server, &CHistorySearch::searchFailed, this, [this](const QString&) {
        SetStatus(QStringLiteral("HISTORY_SERVERFAIL"));
        emit searchDone();
    });
    connect(&m_server, &CHistorySearch::detailFinished, this, [this](const QString& html) {
        m_pView->LoadDocument(html);
        emit conversationShown();
    });
    connect(&m_server, &CHistorySearch::detailFailed, this,
            [this](const QString&) { SetStatus(QStringLiteral("HISTORY_SERVERFAIL")); });
}

CDlgChatHistory::~CDlgChatHistory() = default;

void CDlgChatHistory::SetRange(const QDate& from, const QDate& to)
{
    m_pFrom->setDate(from);
    m_pTo->setDate(to);
}

void CDlgChatHistory::Open()
{
    // Example: the start is the date seven days before the current time, and the end is today,
    // both taken from the same m_now call.
    const QDateTime now = m_now();
    SetRange(now.addSecs(-kWeekSeconds).date(), now.date());
    m_pPeriod->setCurrentIndex(CHistoryPeriod::kWeek);
    m_pKeyword->clear();
    StartServerSearch();
}

void CDlgChatHistory::ChoosePeriod(int choice)
{
    const QDateTime now = m_now();
    const QDateTime from = CHistoryPeriod::Start(choice, now);
    // An invalid start means the choice is not one CHistoryPeriod knows, and the period, dates and
    // list are left unchanged.
    if (!from.isValid())
        return;
    m_pPeriod->setCurrentIndex(choice);
    SetRange(from.date(), now.date());
    Search();
}

void CDlgChatHistory::Search()
{
    // An empty local file path means the server is the source; this is how UseLocalFile with an
    // empty path goes back to the server.
    if (m_strLocalFile.isEmpty()) {
        StartServerSearch();
        return;
    }
    // The server search is stopped first so its late results cannot land in the list cleared for
    // the local one.
    m_server.Abort();
    m_pList->clear();
    m_pView->LoadDocument(QString());
    SetStatus(QStringLiteral("HISTORY_SEARCHING"));
    // The returned number is what the local result handlers compare each signal's tag against.
    m_nSearch = m_local.Search(m_strLocalFile, m_pFrom->date(), m_pTo->date(), m_pKeyword->text());
}

void CDlgChatHistory::UseLocalFile(const QString& path)
{
    m_strLocalFile = path;
    Search();
}

void CDlgChatHistory::StartServerSearch()
{
    // Cancelling the local search and zeroing m_nSearch makes local signals tagged with the old
    // number stop matching.
    m_local.Cancel();
    m_nSearch = 0;
    m_pList->clear();
    m_pView->LoadDocument(QString());
    SetStatus(QStringLiteral("HISTORY_SEARCHING"));
    CHistorySearch::SQuery query;
    query.webBase = m_account.webBase;
    query.ownKey = m_account.ownKey;
    query.loginKey = m_account.loginKey;
    query.from = m_pFrom->date();
    query.to = m_pTo->date();
    query.keyword = m_pKeyword->text();
    // A false return means the query was not sent; the failure is reported at once so anything
    // waiting for searchDone is not left waiting.
    if (!m_server.Search(query)) {
        SetStatus(QStringLiteral("HISTORY_SERVERFAIL"));
        emit searchDone();
    }
}

void CDlgChatHistory::AddRow(const QString& names, const QString& preview, const QString& time,
                             const QString& mark, const QString& uuid)
{
    // Passing the list as parent appends the row at its end, so rows appear in the order they
    // arrive.
    auto* item = new QTreeWidgetItem(m_pList, {names, preview, time, mark});
    item->setData(kNames, kUuidRole, uuid);
    // The tooltip shows the whole preview when the column cuts it short.
    item->setToolTip(kPreview, preview);
}

void CDlgChatHistory::ShowChosen(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString mark = item->text(kMark);
    // A server row is fetched by its uuid; any other mark goes to the local reader together with
    // the row's time.
    if (mark == u"S") {
        m_server.Detail(m_account.webBase, item->data(kNames, kUuidRole).toString(), m_account.loginKey);
        return;
    }
    // With no local file in use, choosing a row that is not from the server does nothing.
    if (!m_strLocalFile.isEmpty())
        m_nRecord = m_local.ReadRecord(m_strLocalFile, item->text(kTime), mark);
}

void CDlgChatHistory::SetStatus(const QString& textKey, const QString& detail)
{
    QString text = m_data.Text(textKey);
    // The detail fills the text's lowest-numbered %-marker; for example "HISTORY_FOUND" with a
    // count of 12 shows 12 where that marker stood.
    if (!detail.isEmpty())
        text = text.arg(detail);
    m_pStatus->setText(text);
}

} // namespace DLG_UI
