/*
 * Lets the user pick a chat font face, size and colour from three lists, with a live sample drawn
 * by a private preview widget that reads the dialog's current choice. The constructor fills the
 * lists, using the system faces unless a list is passed in, and preselects the rows that match the
 * incoming font. It then connects each list's selection change to ReadLists, which copies the
 * selections into the stored face, size and colour and repaints the preview. Save and Cancel map
 * to accept and reject, and the stored values stay as passed in until the lists are read.
 */
#include "CDlgFont.h"

#include "CColorListBox.h"
#include "app/CMainData.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace DLG_UI {

// Each key is looked up in the language texts to label its row in the colour list, and the three
// numbers give the colour's red, green and blue. FindColor in the constructor matches the incoming
// colour against these entries.
const CDlgFont::SColorName CDlgFont::kColors[15] = {
    {"COLOR_BLACK", 0, 0, 0},
    // The maroon entry's key has always had a tab in it; the language files carry it so.
    {"COLOR_M\tAROON", 127, 0, 0},
    {"COLOR_GREEN", 0, 128, 0},
    {"COLOR_OLIVE", 128, 128, 0},
    {"COLOR_DARKBLUE", 0, 0, 128},
    {"COLOR_PURPLE", 128, 0, 128},
    {"COLOR_SKYBLUE", 0, 128, 128},
    {"COLOR_GRAY", 128, 128, 128},
    {"COLOR_SILVER", 192, 192, 192},
    {"COLOR_RED", 255, 0, 0},
    {"COLOR_LIME", 0, 255, 0},
    {"COLOR_YELLOW", 255, 255, 0},
    {"COLOR_BLUE", 0, 0, 255},
    {"COLOR_CLARET", 255, 0, 255},
    {"COLOR_SEEGRASS", 0, 255, 255},
};

namespace {

// The sample line in the chosen face, size and colour, on white.
class CFontPreview : public QWidget
{
public:
    explicit CFontPreview(const CDlgFont& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("fontPreview"));
        setMinimumHeight(100);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // Until there is a face and a positive size (for example, a dialog opened with size 0),
        // only the white fill is drawn.
        if (m_dialog.Face().isEmpty() || m_dialog.Size() <= 0)
            return;
        QFont font(m_dialog.Face());
        font.setPointSize(m_dialog.Size());
        painter.setFont(font);
        // If no valid colour was passed in and none has been read from the list, the sample is
        // drawn in black.
        painter.setPen(m_dialog.Color().isValid() ? m_dialog.Color() : QColor(Qt::black));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromLatin1(CDlgFont::kSample));
    }

private:
    const CDlgFont& m_dialog;
};

// The first row whose text begins with the prefix, ignoring case; -1 when none does.
int FirstStartingWith(const QListWidget* list, const QString& prefix)
{
    // An empty prefix would match the first row, so it matches none; a dialog opened with an empty
    // face selects no face.
    if (prefix.isEmpty())
        return -1;
    // This is a prefix match, so a face such as "Ari" selects the first face that starts with it.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

QString SelectedText(const QListWidget* list)
{
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    // Only the first selected item is read. An empty string means the list has no selection.
    return chosen.isEmpty() ? QString() : chosen.front()->text();
}

} // namespace

QStringList CDlgFont::FaceNames(const QStringList& families)
{
    // Names containing "@" are skipped, and so are repeats, so the first occurrence is kept. The
    // repeat check is case-sensitive, so "arial" and "Arial" are both kept.
    QStringList faces;
    for (const QString& family : families)
        if (!family.contains(u'@') && !faces.contains(family))
            faces.push_back(family);
    // A stable sort keeps names that differ only in case in the order they were given.
    std::stable_sort(faces.begin(), faces.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return faces;
}

CDlgFont::CDlgFont(const CMainData& data, const QString& face, int size, const QColor& colour,
                   QWidget* parent, const QStringList& faces)
    : QDialog(parent), m_strFace(face), m_nSize(size), m_colour(colour)
{
    setObjectName(QStringLiteral("dlgFont"));
    setWindowTitle(QStringLiteral("Font"));
    const auto text = [&data](const char* key) { return data.Text(QString::fromLatin1(key)); };

    m_pFaces = new QListWidget(this);
    m_pFaces->setObjectName(QStringLiteral("faceList"));
    // A caller can pass its own faces and bypass the font database; otherwise the system's
    // Latin-script families are offered.
    m_pFaces->addItems(faces.isEmpty() ? FaceNames(QFontDatabase::families(QFontDatabase::Latin)) : faces);
    m_pSizes = new QListWidget(this);
    m_pSizes->setObjectName(QStringLiteral("sizeList"));
    for (int points : kSizes)
        m_pSizes->addItem(QString::number(points));
    m_pColors = new COM_CONTROL::CColorListBox(this);
    for (const SColorName& entry : kColors)
        m_pColors->AddColor(text(entry.langKey), QColor(entry.red, entry.green, entry.blue));

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(text("FONT"), this), 0, 0);
    lists->addWidget(new QLabel(text("SIZE"), this), 0, 1);
    lists->addWidget(new QLabel(text("COLOR"), this), 0, 2);
    lists->addWidget(m_pFaces, 1, 0);
    lists->addWidget(m_pSizes, 1, 1);
    lists->addWidget(m_pColors, 1, 2);
    // A 3:1:2 stretch gives the faces half the width, the sizes a sixth and the colours a third.
    lists->setColumnStretch(0, 3);
    lists->setColumnStretch(1, 1);
    lists->setColumnStretch(2, 2);

    auto* group = new QGroupBox(text("PREVIEW"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_pPreview = new CFontPreview(*this, group);
    groupLayout->addWidget(m_pPreview);

    m_pSave = new QPushButton(text("SAVE"), this);
    m_pSave->setObjectName(QStringLiteral("saveButton"));
    m_pSave->setDefault(true);
    m_pCancel = new QPushButton(text("TXT_CANCLE"), this);
    m_pCancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pSave);
    buttons->addWidget(m_pCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(420, 380);

    // The lists start at the current font; a size or colour not offered selects nothing.
    const int faceRow = FirstStartingWith(m_pFaces, face);
    if (faceRow >= 0)
        m_pFaces->setCurrentRow(faceRow);
    // The size is matched as text: 12 selects "12", 15 finds no row, and 2 would select "20", the
    // first row starting with "2".
    const int sizeRow = FirstStartingWith(m_pSizes, QString::number(size));
    if (sizeRow >= 0)
        m_pSizes->setCurrentRow(sizeRow);
    const int colourRow = m_pColors->FindColor(colour);
    if (colourRow >= 0)
        m_pColors->setCurrentRow(colourRow);

    // The colour box is cast to its QListWidget base so that all three lists share one connect.
    // The rows are set above before these connections exist, so the preselection does not run
    // ReadLists.
    for (QListWidget* list : {m_pFaces, m_pSizes, static_cast<QListWidget*>(m_pColors)})
        connect(list, &QListWidget::itemSelectionChanged, this, &CDlgFont::ReadLists);
    connect(m_pSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Face, then size, then colour; a list without a selection ends the reading there.
void CDlgFont::ReadLists()
{
    // Order matters here: a later list is read only when the earlier ones have a selection.
    // Picking a colour while no face is selected therefore changes nothing.
    const QString face = SelectedText(m_pFaces);
    if (face.isEmpty())
        return;
    m_strFace = face;
    const QString size = SelectedText(m_pSizes);
    if (size.isEmpty())
        return;
    m_nSize = size.toInt();
    const QColor colour = m_pColors->SelectedColor();
    if (!colour.isValid())
        return;
    m_colour = colour;
    // The preview repaints only when all three lists have been read.
    m_pPreview->update();
}

} // namespace DLG_UI
