#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (the desktop session ends, a shutdown), SIGINT (Ctrl+C) and SIGHUP (the
// terminal goes) turned into a signal on the event loop, so that the program ends the
// way Exit does: logged out, files written. The handler itself only writes the signal
// number into a pipe; everything else happens when the loop reads it.
// One instance at a time; the handlers that were there before come back when it goes.
class CTermSignals : public QObject
{
    Q_OBJECT
public:
    explicit CTermSignals(QObject* parent = nullptr);
    ~CTermSignals() override;
    CTermSignals(const CTermSignals&) = delete;
    CTermSignals& operator=(const CTermSignals&) = delete;

    // Whether the handlers are in place (a second instance, or no pipe, has none).
    bool IsInstalled() const { return m_bInstalled; }

signals:
    // Once per signal that arrived.
    void terminationRequested(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier* m_pNotifier = nullptr;
    bool m_bInstalled = false;
};
