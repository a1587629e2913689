#pragma once

#include <QDialog>

class CMainData;
class QLineEdit;
class QPushButton;

namespace DLG_UI {

// Asks for a name: of a new user folder, or a new name for a folder or a room. It
// opens with the current name selected.
class CDlgFolderCreate : public QDialog
{
    Q_OBJECT
public:
    CDlgFolderCreate(const CMainData& data, const QString& name = {}, QWidget* parent = nullptr);
    // The name as typed, trimmed.
    QString Name() const;
    QLineEdit* NameEdit() const { return m_pName; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

private:
    QLineEdit* m_pName;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};

} // namespace DLG_UI
