/*
 * Builds the security-card dialog. The constructor asks CDeviceAnswers for the question from the
 * card key and the draw, then lays out an instruction, two prompt-and-field rows whose prompts
 * carry the question's first and second entries, and a default confirm button. Confirm turns the
 * two typed answers into the card value and ends the dialog with kConfirmed; if the dialog closes
 * any other way, m_strCard stays empty.
 */
#include "CDlgLoingCard.h"

#include "app/CMainData.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {
// Each field takes at most two characters, the two digits asked for per entry.
constexpr int kAnswerChars = 2;
}

CDlgLoingCard::CDlgLoingCard(const CMainData& data, const QString& cardKey, const CDeviceAnswers::Draw& draw,
                             QWidget* parent)
    : QDialog(parent), m_question(CDeviceAnswers::CardQuestion(cardKey, draw))
{
    setObjectName(QStringLiteral("securityCard"));
    setWindowTitle(data.Text(QStringLiteral("LOGINCARD_TITLE")));
    auto* layout = new QVBoxLayout(this);
    m_pInstruction = new QLabel(data.Text(QStringLiteral("LOGINCARD_INFO")), this);
    layout->addWidget(m_pInstruction);

    auto* fields = new QFormLayout;
    // Makes one prompt label and its edit, hands the label back through the reference so the
    // accessors can reach it, and returns the edit.
    const auto field = [this, fields](const QString& prompt, const char* name, QLabel*& label) {
        label = new QLabel(prompt, this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(kAnswerChars);
        // Four zeros' width plus 12 pixels of margin, so the two allowed characters fit with room
        // to spare.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
        fields->addRow(label, edit);
        return edit;
    };
    m_pFirst = field(data.Text(QStringLiteral("LOGINCARD_FRONT")).arg(m_question.first), "cardFirst",
                     m_pFirstPrompt);
    m_pSecond = field(data.Text(QStringLiteral("LOGINCARD_BACK")).arg(m_question.second), "cardSecond",
                      m_pSecondPrompt);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pConfirm = new QPushButton(data.Text(QStringLiteral("TXT_CHECK")), this);
    m_pConfirm->setObjectName(QStringLiteral("cardConfirm"));
    m_pConfirm->setDefault(true); // Enter in a field presses it
    buttons->addWidget(m_pConfirm);
    layout->addLayout(buttons);
    connect(m_pConfirm, &QPushButton::clicked, this, &CDlgLoingCard::Confirm);
}

void CDlgLoingCard::Confirm()
{
    // The texts go to CardValue exactly as typed; nothing is trimmed or checked here.
    m_strCard = CDeviceAnswers::CardValue(m_question, m_pFirst->text(), m_pSecond->text());
    // A custom code, not QDialog::Accepted, so Qt does not emit accepted(); callers must test the
    // result for kConfirmed. Escape or closing the window gives Rejected instead.
    done(kConfirmed);
}

} // namespace DLG_UI
