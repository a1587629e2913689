#pragma once

#include <QWidget>

class CMainData;
class QLabel;

namespace DLG_UI {

// The main pane shown while logged in. It holds the own-info area for now; the
// organization tree, favorites and talk list grow into it.
class CDlgMain : public QWidget
{
    Q_OBJECT
public:
    explicit CDlgMain(CMainData& data, QWidget* parent = nullptr);
    // The directory was (re)loaded.
    void Refresh();

private:
    CMainData& m_data;
    QLabel* m_pName;
    QLabel* m_pCount;
};

} // namespace DLG_UI
