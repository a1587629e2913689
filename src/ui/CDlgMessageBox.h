#pragma once

#include <QDialog>

class CMainData;
class QLabel;
class QPushButton;

namespace DLG_UI {

// The program's message box: a language text, a caption text, a confirm button
// ("TXT_CHECK") and, when asking, a cancel button ("TXT_CANCLE").
class CDlgMessageBox : public QDialog
{
    Q_OBJECT
public:
    CDlgMessageBox(const CMainData& data, const QString& textKey, const QString& captionKey, bool withCancel,
                   QWidget* parent = nullptr);
    QString Text() const;
    // Opens a box that tells, without waiting for it: text as it is (file names are
    // never read as markup), gone once closed.
    static CDlgMessageBox* Tell(const CMainData& data, const QString& text, const QString& captionKey,
                                const QString& objectName, QWidget* parent);

private:
    QLabel* m_pText;
};

} // namespace DLG_UI
