#pragma once

#include <QStringList>

// Collects the lines written to the diagnostic log while it exists (one capture at a
// time; the previous message handler and the default level are restored afterwards).
class LogCapture
{
public:
    enum class Level
    {
        Events,  // what the program writes by default
        Details, // with the debug level on: messages and traces too
    };
    explicit LogCapture(Level level = Level::Details);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& Lines() const { return m_lines; }
    bool Has(const QString& line) const { return m_lines.contains(line); }
    // Lines containing the text.
    QStringList Matching(const QString& text) const { return m_lines.filter(text); }

private:
    QStringList m_lines;
};
