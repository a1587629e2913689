#pragma once

#include <QFrame>

class CMainData;
class QLabel;
class QProgressBar;
class QPushButton;

namespace DLG_UI {

// The small panel of a memo's file transfer, laid over the window's body: which file
// of how many ("2/3"), its name, a bar from 0 to 10000 and Cancel. The transfer itself
// runs elsewhere; the panel shows what it is told and says when the user cancels.
class CDlgMemoFile : public QFrame
{
    Q_OBJECT
public:
    enum EMode
    {
        Download = 0,
        Upload = 1,
    };
    static constexpr int kScale = 10000;
    // Results: working, all files processed, cancelled.
    static constexpr int kWorking = 0;
    static constexpr int kDone = 1;
    static constexpr int kCancelled = 7;

    // A child of `over`, centred over it and raised above its siblings.
    CDlgMemoFile(const CMainData& data, int mode, QWidget* over);

    int Mode() const { return m_nMode; }
    // The file in progress: "%d/%d" and its name; the bar starts again.
    void ShowItem(int number, int count, const QString& name);
    void SetProgress(int scaled);
    // bytes done of total, on the 0-10000 scale (0 when the total is unknown).
    void SetProgressBytes(qint64 done, qint64 total);
    int Progress() const;
    QString CountText() const;
    QString NameText() const;

    bool IsCancelled() const { return m_nResult == kCancelled; }
    int Result() const { return m_nResult; }
    void SetResult(int result) { m_nResult = result; }
    QPushButton* CancelButton() const { return m_pCancel; }

signals:
    // The user pressed Cancel (once); Result() is kCancelled from then on.
    void cancelRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Centre();

    int m_nMode;
    int m_nResult = kWorking;
    QLabel* m_pCount;
    QLabel* m_pName;
    QProgressBar* m_pBar;
    QPushButton* m_pCancel;
};

} // namespace DLG_UI
