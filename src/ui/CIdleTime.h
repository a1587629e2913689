#pragma once

#include <QElapsedTimer>
#include <QObject>

// How long the user has not touched keyboard or mouse. On X11 the display server
// knows it for the whole session (screen-saver extension); elsewhere, the last input
// this program saw is the best there is.
class CIdleTime : public QObject
{
    Q_OBJECT
public:
    explicit CIdleTime(QObject* parent = nullptr);
    ~CIdleTime() override;

    qint64 IdleMs();
    bool UsesSessionIdle() const { return m_bSessionIdle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceInput;
    bool m_bSessionIdle = false;
    void* m_pInfo = nullptr; // XScreenSaverInfo, when the extension is there
};
