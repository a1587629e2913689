#pragma once

#include "history/CHistorySearch.h"
#include "history/CLocalHistory.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class CMainData;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace COM_CONTROL {
class COHtmlView;
}

namespace DLG_UI {

using COM_CONTROL::COHtmlView;

// The history browser: past conversations by period or dates and a keyword, from the
// company's archive on the server or from a local history file, listed as they are
// found; the chosen one is read in the view below the list.
class CDlgChatHistory : public QDialog
{
    Q_OBJECT
public:
    struct SAccount
    {
        QString webBase;   // the groupware web server ("http://host:port")
        QString ownKey;    // the user's key
        QString loginKey;  // the key of this login's answer
        QString localFile; // the local history the browser may offer (empty: none)
    };

    CDlgChatHistory(CMainData& data, const SAccount& account, QWidget* parent = nullptr);
    ~CDlgChatHistory() override;

    // Where "now" comes from, and the dialog that picks a local history file (tests).
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void SetFileChooser(std::function<QString()> choose) { m_chooseFile = std::move(choose); }
    CLocalHistory& Local() { return m_local; }
    CHistorySearch& Server() { return m_server; }

    // The last week from the server, as the browser opens.
    void Open();
    // A period (0 week, 1 month, 2 three months, 3 six months) up to now, searched.
    void ChoosePeriod(int choice);
    // Searches the dates and keyword shown: the local file when one is in use.
    void Search();
    // A local history file from now on (empty: the server again), searched.
    void UseLocalFile(const QString& path);

    QTreeWidget* List() const { return m_pList; }
    COHtmlView* View() const { return m_pView; }
    QLabel* Status() const { return m_pStatus; }
    QLineEdit* Keyword() const { return m_pKeyword; }
    QDateEdit* FromDate() const { return m_pFrom; }
    QDateEdit* ToDate() const { return m_pTo; }
    QPushButton* LocalFileButton() const { return m_pOpenFile; }
    const QString& LocalFile() const { return m_strLocalFile; }

signals:
    // A search ended (rows in the list, or failed: the status says why).
    void searchDone();
    // The chosen conversation is in the view.
    void conversationShown();

private:
    void SetRange(const QDate& from, const QDate& to);
    void StartServerSearch();
    void AddRow(const QString& names, const QString& preview, const QString& time, const QString& mark,
                const QString& uuid);
    void ShowChosen(QTreeWidgetItem* item);
    void SetStatus(const QString& textKey, const QString& detail = {});

    CMainData& m_data;
    SAccount m_account;
    CLocalHistory m_local;
    CHistorySearch m_server;
    std::function<QDateTime()> m_now;
    std::function<QString()> m_chooseFile;
    QString m_strLocalFile;
    int m_nSearch = 0; // the local search whose rows are listed
    int m_nRecord = 0; // the local record asked for last
    QComboBox* m_pPeriod;
    QDateEdit* m_pFrom;
    QDateEdit* m_pTo;
    QLineEdit* m_pKeyword;
    QPushButton* m_pSearch;
    QPushButton* m_pOpenFile;
    QTreeWidget* m_pList;
    COHtmlView* m_pView;
    QLabel* m_pStatus;
};

} // namespace DLG_UI
