#pragma once

#include "integrations/CSipCall.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class CMainData;
class QLabel;
class QPushButton;

namespace DLG_UI {

// The call window: who is called or calling (photo, name), what the call is doing, the
// call time, and the answer, mute and hang-up buttons. The call itself (CSipCall) decides;
// the window shows it, rings and closes when it is over. It never blocks the program.
class CDlgSipStart : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kSide = 300;
    // The buttons' command numbers, kept as their object names' suffix.
    static constexpr int kAnswerCommand = 33146;
    static constexpr int kHangUpCommand = 33177;

    CDlgSipStart(const CMainData& data, CSipCall& call, QWidget* parent = nullptr);
    ~CDlgSipStart() override;

    // The other side's photo (empty: the default picture).
    void SetPhoto(const QByteArray& bytes);
    // Plays a sound file once (the program's player by default; tests record).
    void SetSoundPlayer(std::function<void(const QString& path)> play) { m_play = std::move(play); }

    QPushButton* AnswerButton() const { return m_pAnswer; }
    QPushButton* HangUpButton() const { return m_pHangUp; }
    QPushButton* MuteButton() const { return m_pMute; }
    QLabel* StateLabel() const { return m_pState; }
    QLabel* TimeLabel() const { return m_pTime; }
    QLabel* NameLabel() const { return m_pName; }
    QLabel* PhotoLabel() const { return m_pPhoto; }
    CSipCall* Call() const { return m_pCall; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Refresh();
    void Ring(bool out);

    const CMainData& m_data;
    QPointer<CSipCall> m_pCall;
    std::function<void(const QString&)> m_play;
    QPixmap m_background;
    QLabel* m_pPhoto;
    QLabel* m_pName;
    QLabel* m_pState;
    QLabel* m_pTime;
    QPushButton* m_pAnswer;
    QPushButton* m_pMute;
    QPushButton* m_pHangUp;
    bool m_bOver = false;
};

} // namespace DLG_UI
