#pragma once

#include <QWidget>

class CMainData;
class QLabel;

namespace COM_CONTROL {
class CBmpMenuButton;
}

namespace DLG_UI {

// The main pane shown while logged in. It holds the own-info area for now; the
// organization tree, favorites and talk list grow into it.
class CDlgMain : public QWidget
{
    Q_OBJECT
public:
    explicit CDlgMain(CMainData& data, QWidget* parent = nullptr);
    // The talk list is kept for the next run when the pane goes.
    ~CDlgMain() override;
    // The directory was (re)loaded.
    void Refresh();
    COM_CONTROL::CBmpMenuButton* StatusButton() const { return m_pStatus; }

private:
    CMainData& m_data;
    COM_CONTROL::CBmpMenuButton* m_pStatus;
    QLabel* m_pName;
    QLabel* m_pCount;
};

} // namespace DLG_UI
