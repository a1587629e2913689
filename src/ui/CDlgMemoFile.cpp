/*
 * Builds a fixed-width transfer panel as a child frame of another widget and keeps it centred
 * there by watching that widget's resize events. A transfer driver calls ShowItem for each file,
 * then SetProgress or SetProgressBytes as bytes move, and the bar is clamped to 0..kScale. Cancel
 * only sets the result to kCancelled and emits cancelRequested; stopping the transfer is left to
 * whoever listens.
 */
#include "CDlgMemoFile.h"

#include "app/CMainData.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace DLG_UI {

// Any mode other than Upload is kept as Download, so a mode of 5 reads back as Download.
CDlgMemoFile::CDlgMemoFile(const CMainData& data, int mode, QWidget* over)
    : QFrame(over), m_nMode(mode == Upload ? Upload : Download)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    auto* line = new QHBoxLayout;
    m_pCount = new QLabel(this);
    m_pName = new QLabel(this);
    m_pName->setTextFormat(Qt::PlainText);
    m_pName->setMinimumWidth(200);
    line->addWidget(m_pCount);
    line->addWidget(m_pName, 1);
    layout->addLayout(line);
    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, kScale);
    m_pBar->setValue(0);
    layout->addWidget(m_pBar);
    m_pCancel = new QPushButton(data.Text(QStringLiteral("TXT_CANCLE")), this);
    layout->addWidget(m_pCancel, 0, Qt::AlignRight);
    connect(m_pCancel, &QPushButton::clicked, this, [this] {
        // Only a press while working counts, and the button is disabled at once, so a second press
        // does nothing.
        if (m_nResult != kWorking)
            return;
        m_nResult = kCancelled;
        m_pCancel->setEnabled(false);
        emit cancelRequested();
    });

    setFixedWidth(320);
    // The width is fixed first so that adjustSize settles the height Centre needs.
    adjustSize();
    if (over)
        over->installEventFilter(this);
    Centre();
    raise();
}

void CDlgMemoFile::ShowItem(int number, int count, const QString& name)
{
    m_pCount->setText(QStringLiteral("%1/%2").arg(number).arg(count));
    m_pName->setText(name);
    m_pName->setToolTip(name);
    m_pBar->setValue(0);
}

void CDlgMemoFile::SetProgress(int scaled)
{
    m_pBar->setValue(qBound(0, scaled, kScale));
}

void CDlgMemoFile::SetProgressBytes(qint64 done, qint64 total)
{
    // done is clamped to 0..total and multiplied before dividing, in 64 bits: 1500 of 4000 bytes
    // gives 1500*10000/4000 = 3750.
    SetProgress(total > 0 ? int(qBound<qint64>(0, done, total) * kScale / total) : 0);
}

int CDlgMemoFile::Progress() const
{
    return m_pBar->value();
}

QString CDlgMemoFile::CountText() const
{
    return m_pCount->text();
}

QString CDlgMemoFile::NameText() const
{
    return m_pName->text();
}

bool CDlgMemoFile::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        Centre();
    return QFrame::eventFilter(watched, event);
}

void CDlgMemoFile::Centre()
{
    const QWidget* over = parentWidget();
    if (!over)
        return;
    // Integer halves of the spare room: a 320x150 panel over an 800x600 parent goes to (240, 225).
    move((over->width() - width()) / 2, (over->height() - height()) / 2);
}

} // namespace DLG_UI
