#pragma once

#include "integrations/CGuestListModel.h"

#include <QDialog>

class CMainData;
class QListView;
class QPushButton;

namespace DLG_UI {

// A staff member's list of the visitors waiting for staff. Made once, when the first
// list arrives, and filled anew by every list after. A double click on a visitor (or
// Enter on him) takes him into a room; Refresh asks for the list again.
class CDlgGusetList : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgGusetList(const CMainData& data, QWidget* parent = nullptr);

    // The rows become exactly these visitors, in this order.
    void Fill(const QList<COM_TXT::SGuestEntry>& guests);
    CGuestListModel& Model() { return m_model; }
    QListView* List() const { return m_pList; }
    QPushButton* RefreshButton() const { return m_pRefresh; }
    QPushButton* CloseButton() const { return m_pClose; }

signals:
    void refreshRequested();
    // The user takes the visitor with this key.
    void takeRequested(const QString& guestKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Take(const QModelIndex& index);

    CGuestListModel m_model;
    QListView* m_pList;
    QPushButton* m_pRefresh;
    QPushButton* m_pClose;
};

} // namespace DLG_UI
