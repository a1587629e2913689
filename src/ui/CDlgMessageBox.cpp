/*
 * Builds a dialog from language keys, looking each up in CMainData and falling back to the key
 * itself when the lookup is empty. It has a confirm button and an optional cancel button, wired to
 * accept and reject. Tell opens the box window-modal and returns at once, and Qt deletes the box
 * when it closes.
 */
#include "CDlgMessageBox.h"

#include "app/CMainData.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

CDlgMessageBox::CDlgMessageBox(const CMainData& data, const QString& textKey, const QString& captionKey,
                               bool withCancel, QWidget* parent)
    : QDialog(parent)
{
    // The caption falls back to its key in the same way as the text below.
    setWindowTitle(data.Text(captionKey).isEmpty() ? captionKey : data.Text(captionKey));
    auto* layout = new QVBoxLayout(this);
    // A key without a text in the language file shows itself rather than nothing.
    m_pText = new QLabel(data.Text(textKey).isEmpty() ? textKey : data.Text(textKey), this);
    m_pText->setWordWrap(true);
    m_pText->setMinimumWidth(260);
    layout->addWidget(m_pText);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(data.Text(QStringLiteral("TXT_CHECK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    if (withCancel)
        buttons->addButton(data.Text(QStringLiteral("TXT_CANCLE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString CDlgMessageBox::Text() const
{
    return m_pText->text();
}

CDlgMessageBox* CDlgMessageBox::Tell(const CMainData& data, const QString& text, const QString& captionKey,
                                     const QString& objectName, QWidget* parent)
{
    // The text goes through the same key lookup, so a text with no language entry shows as given.
    auto* box = new CDlgMessageBox(data, text, captionKey, false, parent);
    box->setObjectName(objectName);
    // Set after construction, so the label never reads the text as rich text.
    box->m_pText->setTextFormat(Qt::PlainText);
    // The returned pointer is only usable until the box is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

} // namespace DLG_UI
