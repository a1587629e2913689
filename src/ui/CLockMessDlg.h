#pragma once

#include <QDialog>

class CMainData;
class QLineEdit;

namespace DLG_UI {

// Asked for the password while the messenger is locked.
class CLockMessDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CLockMessDlg(const CMainData& data, QWidget* parent = nullptr);
    QLineEdit* PasswordEdit() const { return m_pPassword; }
    // Wrong password: the box, an empty field, the dialog stays.
    void Refused();

signals:
    void passwordEntered(const QString& password);

private:
    const CMainData& m_data;
    QLineEdit* m_pPassword;
};

} // namespace DLG_UI
