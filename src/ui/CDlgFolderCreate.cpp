/*
 * Builds the name prompt: a label, a line edit filled with the given name and selected so that
 * typing replaces it, and OK and Cancel buttons wired to accept and reject. The caller runs the
 * dialog and reads Name() after an accepted result.
 */
#include "CDlgFolderCreate.h"

#include "app/CMainData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {
// Typing stops at this many characters, and a longer name passed in is cut to this length by
// setMaxLength.
constexpr int kMaxFolderName = 100;
}

CDlgFolderCreate::CDlgFolderCreate(const CMainData& data, const QString& name, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(data.Text(QStringLiteral("FOLDERNAME")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(data.Text(QStringLiteral("FOLDERNAME")), this));
    m_pName = new QLineEdit(name, this);
    m_pName->setObjectName(QStringLiteral("folderName"));
    m_pName->setMaxLength(kMaxFolderName);
    m_pName->selectAll();
    layout->addWidget(m_pName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pOk = new QPushButton(data.Text(QStringLiteral("TXT_CHECK")), this);
    // As the default button, OK is what Enter in the name field presses.
    m_pOk->setDefault(true);
    buttons->addWidget(m_pOk);
    // The user may change his mind: nothing is renamed or created then.
    m_pCancel = new QPushButton(data.Text(QStringLiteral("TXT_CANCLE")), this);
    buttons->addWidget(m_pCancel);
    layout->addLayout(buttons);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString CDlgFolderCreate::Name() const
{
    // Surrounding spaces are dropped, so a name made only of spaces comes back empty.
    return m_pName->text().trimmed();
}

} // namespace DLG_UI
