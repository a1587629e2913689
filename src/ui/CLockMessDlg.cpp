/*
 * Builds the unlock dialog: a masked password field and one default check button. Pressing it
 * emits passwordEntered with the field's text. The caller checks the password and calls Refused on
 * a wrong one. Refused empties the field and opens a non-modal message box that deletes itself
 * when closed.
 */
#include "CLockMessDlg.h"

#include "CDlgMessageBox.h"
#include "app/CMainData.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

CLockMessDlg::CLockMessDlg(const CMainData& data, QWidget* parent) : QDialog(parent), m_data(data)
{
    setWindowTitle(data.Text(QStringLiteral("LOCKFREE")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(data.Text(QStringLiteral("INPUTPASSWORD")), this));
    m_pPassword = new QLineEdit(this);
    m_pPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_pPassword);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(data.Text(QStringLiteral("TXT_CHECK")), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    // accepted is not tied to QDialog::accept, so pressing the check button never closes the
    // dialog by itself.
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { emit passwordEntered(m_pPassword->text()); });
    layout->addWidget(buttons);
}

void CLockMessDlg::Refused()
{
    m_pPassword->clear();
    auto* box = new CDlgMessageBox(m_data, QStringLiteral("INPUTPASSWORDWRONG"), QStringLiteral("LOCKFREE"),
                                   false, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace DLG_UI
