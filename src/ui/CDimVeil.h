#pragma once

#include <QWidget>

namespace DLG_UI {

// A pale wash over a widget (the colleagues' presence while the connection is down):
// it covers its parent whole, follows its size and lets the mouse through. Unlike an
// opacity effect it leaves the parent's own painting (scrolling lists) untouched.
class CDimVeil : public QWidget
{
    Q_OBJECT
public:
    explicit CDimVeil(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace DLG_UI
