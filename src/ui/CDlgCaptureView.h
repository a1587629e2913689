#pragma once

#include "IScreenGrabber.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CMainData;
class CImageButton;
class QAbstractButton;
class QLabel;
class QToolButton;

namespace DLG_UI {

class CCapDlg;
class CImageScrollView;

// The window in which a room's members look at a shared picture and draw on it
// together. It knows nothing of the room: the picture, strokes and files come in
// through its functions and go out through its signals.
class CDlgCaptureView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kViewTop = 53;
    enum EButton
    {
        kCapture = 33133,
        kSave = 33227,
        kFileSend = 33228,
        kClear = 33135,
        kColour = 1052,
    };
    // Asks where to save: gets the proposed name without extension, returns a path or
    // nothing when the user cancels.
    using SavePathChooser = std::function<QString(const QString& proposedName)>;
    // Asks for another pen colour; an invalid colour when the user cancels.
    using ColourChooser = std::function<QColor(const QColor& current)>;
    using Clock = std::function<QDateTime()>;

    explicit CDlgCaptureView(const CMainData& data, QWidget* parent = nullptr);

    CImageScrollView* View() const { return m_pView; }
    QAbstractButton* Button(EButton id) const;
    QLabel* Hint() const { return m_pHint; }

    void SetGrabber(std::shared_ptr<IScreenGrabber> grabber) { m_grabber = std::move(grabber); }
    void SetSavePathChooser(SavePathChooser choose) { m_chooseSavePath = std::move(choose); }
    void SetColourChooser(ColourChooser choose) { m_chooseColour = std::move(choose); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // Where the save dialog starts.
    void SetSaveFolder(const QString& folder) { m_strSaveFolder = folder; }
    // Where "FileSend" puts the picture before it goes to the room (made when needed).
    void SetCaptureFolder(const QString& folder) { m_strCaptureFolder = folder; }
    void SetSettleDelay(int ms) { m_nSettleMs = ms; }

    // "Capture_2026-12-14 093005": the name a capture taken at that time gets.
    static QString CaptureName(const QDateTime& when);

    // Shows a picture file; one that cannot be read leaves the picture as it was.
    bool ShowPicture(const QString& path);
    void AddStroke(const QList<QPoint>& points, quint32 pen1, quint16 pen2);
    void ClearStrokes();
    void SetPenColor(const QColor& colour);
    QColor PenColor() const;
    // Left edge at the other window's right edge, same top, kept on that screen.
    void PlaceBeside(QWidget* other);

    // The buttons' work.
    void OpenCaptureFrame();
    void Save();
    void SendAsFile();
    void Clear();
    void ChooseColour();

    // The frame while it is open.
    CCapDlg* CaptureFrame() const { return m_pFrame; }

signals:
    void pictureGrabbed(const QImage& picture);
    void sendAsFile(const QString& path);
    void clearClicked();
    void strokeDrawn(const QList<QPoint>& points, quint32 pen1, quint16 pen2);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void PictureChanged();
    void Tell(const QString& text, const QString& objectName);
    void ShowColour();

    const CMainData& m_data;
    CImageScrollView* m_pView;
    QLabel* m_pHint;
    QList<QPair<int, QAbstractButton*>> m_buttons;
    QToolButton* m_pColour;
    QPointer<CCapDlg> m_pFrame;
    std::shared_ptr<IScreenGrabber> m_grabber;
    SavePathChooser m_chooseSavePath;
    ColourChooser m_chooseColour;
    Clock m_clock;
    QString m_strSaveFolder;
    QString m_strCaptureFolder;
    int m_nSettleMs;
};

} // namespace DLG_UI
