#pragma once

#include <QDialog>

class CMainData;
class QLineEdit;
class QPushButton;

namespace DLG_UI {

// Asks for the name of a user folder: a new one, or a new name for an existing one.
class CDlgFolderCreate : public QDialog
{
    Q_OBJECT
public:
    CDlgFolderCreate(const CMainData& data, const QString& name = {}, QWidget* parent = nullptr);
    // The name as typed, trimmed.
    QString Name() const;
    QLineEdit* NameEdit() const { return m_pName; }
    QPushButton* OkButton() const { return m_pOk; }

private:
    QLineEdit* m_pName;
    QPushButton* m_pOk;
};

} // namespace DLG_UI
