#pragma once

#include <QLabel>

class CMainData;
class CSessionController;

namespace DLG_UI {

// The line that says the connection to the server is down: shown in the main pane
// and in every chat window while the session reconnects, hidden once it is back.
class CConnectionLine : public QLabel
{
    Q_OBJECT
public:
    explicit CConnectionLine(QWidget* parent = nullptr);

    // What the line says for this session now; empty while it is connected (or
    // signed out, when there is nothing to reconnect).
    static QString TextFor(const CMainData& data, const CSessionController* session);
    // Shows the text, or hides the line for an empty one.
    void Show(const QString& text);
};

} // namespace DLG_UI
