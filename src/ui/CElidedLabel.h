#pragma once

#include <QLabel>

namespace DLG_UI {

// A one-line label that shows its whole text while it fits and ends it with "…" only
// when the room really runs out; the whole text is then its tooltip. It asks the
// layout for the room of the whole text but never forces its window wider.
class CElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_strFull; }
    // The text shown differs from the whole text.
    bool IsElided() const { return text() != m_strFull; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();

    QString m_strFull;
    bool m_bLaidOut = false;
};

} // namespace DLG_UI
