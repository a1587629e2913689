#pragma once

#include <QDialog>

class CMainData;
class QPushButton;

namespace DLG_UI {

// The remote panel: up while the screen is shared, its one button ends the sharing.
// Closing it in any other way ends the sharing too, so the user never loses the means
// to stop it.
class CDlgRemote : public QDialog
{
    Q_OBJECT
public:
    CDlgRemote(const CMainData& data, QWidget* parent = nullptr);
    QPushButton* CloseButton() const { return m_pClose; }

signals:
    // The user wants the sharing to end.
    void endRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QPushButton* m_pClose;
};

} // namespace DLG_UI
