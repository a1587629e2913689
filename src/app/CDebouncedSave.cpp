/*
 * Collects changes behind one single-shot timer that the first unsaved change starts; its timeout,
 * or a Flush while it runs, calls the writer.
 */
#include "CDebouncedSave.h"

CDebouncedSave::CDebouncedSave(int delayMs, Writer writer, QObject* parent)
    : QObject(parent), m_writer(std::move(writer))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &CDebouncedSave::Write);
}

void CDebouncedSave::Changed()
{
    // Not restarted: the first unsaved change sets when the write happens.
    if (!m_timer.isActive())
        m_timer.start();
}

void CDebouncedSave::Flush()
{
    if (m_timer.isActive())
        Write();
}

void CDebouncedSave::Write()
{
    // Stopped first, so a Flush leaves no timer to write a second time.
    m_timer.stop();
    if (m_writer)
        m_writer();
}
