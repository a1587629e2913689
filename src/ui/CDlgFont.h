#pragma once

#include <QColor>
#include <QDialog>
#include <QStringList>

class CMainData;
class QListWidget;
class QPushButton;

namespace COM_CONTROL {
class CColorListBox;
}

namespace DLG_UI {

// The chat font dialog: a face, a size and a colour, with a preview. Opened with the
// current chat font; Save ends it with QDialog::Accepted and the choice in Face(),
// Size() and Color(), Cancel without a choice. The chat window stores the choice as
// face, size ("%d") and colour (RgbText) in the chat font setting.
class CDlgFont : public QDialog
{
    Q_OBJECT
public:
    // The sizes offered, in points.
    static constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28};
    static constexpr const char* kSample = "AaBbYyZz123";

    struct SColorName
    {
        const char* langKey;
        int red, green, blue;
    };
    // The colours offered, in this order, each named by its language text.
    static const SColorName kColors[15];

    // faces: the faces to offer; empty offers the system's (FaceNames of its families).
    CDlgFont(const CMainData& data, const QString& face, int size, const QColor& colour,
             QWidget* parent = nullptr, const QStringList& faces = {});

    // The faces a list of font families offers: sorted without regard to case, and
    // without the vertical-writing names (those with an "@").
    static QStringList FaceNames(const QStringList& families);

    // The choice so far: what was passed in, then what the lists were last read as.
    const QString& Face() const { return m_strFace; }
    int Size() const { return m_nSize; }
    const QColor& Color() const { return m_colour; }

    QListWidget* FaceList() const { return m_pFaces; }
    QListWidget* SizeList() const { return m_pSizes; }
    COM_CONTROL::CColorListBox* ColorList() const { return m_pColors; }
    QPushButton* SaveButton() const { return m_pSave; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QWidget* Preview() const { return m_pPreview; }

private:
    void ReadLists();

    QString m_strFace;
    int m_nSize = 0;
    QColor m_colour;
    QListWidget* m_pFaces;
    QListWidget* m_pSizes;
    COM_CONTROL::CColorListBox* m_pColors;
    QPushButton* m_pSave;
    QPushButton* m_pCancel;
    QWidget* m_pPreview;
};

} // namespace DLG_UI
