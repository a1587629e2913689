#pragma once

#include "app/CDeviceAnswers.h"

#include <QDialog>

class CMainData;
class QLabel;
class QLineEdit;
class QPushButton;

namespace DLG_UI {

// The security card at login: asks for the front two digits of one entry of the
// user's card and the back two digits of another, the entries named by the server's
// card key (or drawn at random when it names none). Only its button confirms it: the
// dialog then ends with kConfirmed and CardValue() holds the CARD value; closed in any
// other way it is not confirmed.
class CDlgLoingCard : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kConfirmed = 88;

    CDlgLoingCard(const CMainData& data, const QString& cardKey,
                  const CDeviceAnswers::Draw& draw = CDeviceAnswers::SystemDraw(), QWidget* parent = nullptr);

    const CDeviceAnswers::SCardQuestion& Question() const { return m_question; }
    // "first:answer,second:answer", once confirmed.
    const QString& CardValue() const { return m_strCard; }

    QLabel* Instruction() const { return m_pInstruction; }
    QLabel* FirstPrompt() const { return m_pFirstPrompt; }
    QLabel* SecondPrompt() const { return m_pSecondPrompt; }
    QLineEdit* FirstEdit() const { return m_pFirst; }
    QLineEdit* SecondEdit() const { return m_pSecond; }
    QPushButton* ConfirmButton() const { return m_pConfirm; }

private:
    void Confirm();

    CDeviceAnswers::SCardQuestion m_question;
    QString m_strCard;
    QLabel* m_pInstruction;
    QLabel* m_pFirstPrompt;
    QLabel* m_pSecondPrompt;
    QLineEdit* m_pFirst;
    QLineEdit* m_pSecond;
    QPushButton* m_pConfirm;
};

} // namespace DLG_UI
