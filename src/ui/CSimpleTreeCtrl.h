#pragma once

#include "CDirectoryTreeModel.h"
#include "directory/CTreeExpandFile.h"
#include "protocol/TreeCtrlItem.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

class CMainData;
class QMimeData;

namespace DLG_UI {

// One tree of the main pane: the organization chart, or the favorites side when the
// server gives favorites a tab of their own. It shows the directory through its own
// CDirectoryTreeModel and reports what the user does with the rows; the main pane
// decides what follows.
class CSimpleTreeCtrl : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 25;
    // The label origin lies this far right of the item's left edge: the icons sit
    // left of the origin, the text starts 10 pixels left of it.
    static constexpr int kLabelOffset = 32;
    static constexpr int kScrollMargin = 10;
    static constexpr unsigned kSelectedBackground = 0xE6E6E6;

    // expandFile: tree_n.conf, read now, written by SaveExpand.
    CSimpleTreeCtrl(CMainData& data, CDirectoryTreeModel::ESide side, const QString& expandFile,
                    QWidget* parent = nullptr);

    CDirectoryTreeModel* TreeModel() const { return m_pModel; }
    // Shows the directory anew with this filter (empty: everything), departments
    // expanded as last left.
    void Rebuild(const QString& filter = {});
    // Writes the expanded state of every department to tree_n.conf (at the end of the
    // session). Nothing is written before the directory has been loaded.
    bool SaveExpand() const;
    const CTreeExpandFile& ExpandMap() const { return m_expand; }
    // No tree_n.conf was found: the first directory shown opens the top departments and
    // the user's own, and scrolls to him.
    bool FirstRun() const { return m_bFirstRun; }

    QList<TreeCtrlItem*> SelectedNodes() const;
    // The images a row shows (file names in the status image folder; empty: none).
    static QString StatusImage(const TreeCtrlItem& user);
    static QString StatusImage(int status, const QString& pcLoginType);
    static QString DepartmentImage(const TreeCtrlItem& department);
    // The users among the selection: what a drag carries.
    QMimeData* DragMimeData() const;

signals:
    void userDoubleClicked(TreeCtrlItem* node);
    void nodeClicked(TreeCtrlItem* node);
    void contextMenuRequested(TreeCtrlItem* node, const QPoint& globalPos);
    // Colleagues dragged out of a tree view, dropped on target (null: below the rows).
    void colleaguesDropped(TreeCtrlItem* target, const QStringList& keys);
    // Files dropped on target (null: below the rows).
    void filesDropped(TreeCtrlItem* target, const QStringList& paths);
    // The user opened or closed a department (what SaveExpand writes changed).
    void expansionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    // After every reset: departments opened as the file and the filter say.
    void Restore();
    bool ShouldExpand(const TreeCtrlItem& department) const;
    // Expands the departments under parent that should be; the rest follow as their
    // parents open.
    void ApplyExpansion(const QModelIndex& parent);
    void OnExpandedChanged(const QModelIndex& index, bool expanded);
    void SelectOnly(const QModelIndex& index);
    void SelectUsersBelow(const QModelIndex& department);
    void SelectRange(const QModelIndex& to);
    void FinishBand();
    // First run: which departments open, and where the view starts.
    void OpenAroundOwnUser();
    static bool AcceptsDrop(const QMimeData* mime);

    CMainData& m_data;
    CDirectoryTreeModel* m_pModel;
    CTreeExpandFile m_expand;
    QString m_strExpandFile;
    bool m_bFirstRun = false;
    bool m_bApplying = false;
    QPersistentModelIndex m_anchor;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_bLeftDown = false;
    QTimer m_expandTimer;
    bool m_bBand = false;
    QRect m_band;
};

} // namespace DLG_UI

// Nodes travel in the view's signals.
Q_DECLARE_METATYPE(TreeCtrlItem*)
