#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Writes a file a while after what it holds changed. Changes that come within the
// delay are written together, and no change waits longer than the delay: a busy
// stream of changes cannot put the write off for ever. What a crash or a power cut
// can lose is at most the last delay's worth.
class CDebouncedSave : public QObject
{
public:
    using Writer = std::function<void()>;

    CDebouncedSave(int delayMs, Writer writer, QObject* parent = nullptr);

    // Something changed: the write comes when the delay that is running (or starts
    // now) ends.
    void Changed();
    // Writes at once when a change waits (the program ends, the data goes away).
    void Flush();
    // Forgets a waiting change without writing it.
    void Cancel() { m_timer.stop(); }
    bool Pending() const { return m_timer.isActive(); }

private:
    void Write();

    QTimer m_timer;
    Writer m_writer;
};
