#pragma once

#include "directory/IDirectoryObserver.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QString>

#include <unordered_map>

class CDirectory;
class CMainSetting;
struct TreeCtrlItem;

namespace DLG_UI {

// The directory's tree as a Qt item model for one view. The directory owns the nodes
// and the tree; this model only decides which of them the view shows and in which
// rows, and turns the directory's change calls into Qt's.
//
// A parent's rows are worked out the first time a view asks for them, so departments
// nobody opens cost nothing; without a filter or the logged-in-only setting they share
// the directory's own child list.
class CDirectoryTreeModel : public QAbstractItemModel, public IDirectoryObserver
{
    Q_OBJECT
public:
    // Which top-level nodes this view shows: the favorites tab takes the favorites
    // root and its folders, the organization view the rest (or everything when there
    // is no favorites tab).
    enum class ESide
    {
        Organization,
        Favorites,
        All,
    };
    enum ERole
    {
        NodeRole = Qt::UserRole + 1, // TreeCtrlItem*
    };
    // What a colleague drag out of a tree view carries: the keys of the dragged
    // colleagues, one a line. The client's tree drag format, registered elsewhere as
    // "{7FCA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}"; chat and memo windows look for it.
    static constexpr const char* kColleagueMimeType = "application/x-orbelintalk-tree";

    CDirectoryTreeModel(CDirectory& directory, const CMainSetting& setting, ESide side,
                        QObject* parent = nullptr);

    ESide Side() const { return m_eSide; }
    // Shows only users whose text or whose department's text holds the filter (any
    // case), and only the departments above them. Empty shows everything.
    void SetFilter(const QString& filter);
    const QString& Filter() const { return m_strFilter; }
    // The display format or the logged-in-only setting changed: everything is shown anew.
    void Reload();

    TreeCtrlItem* Node(const QModelIndex& index) const;
    // The node's row, or invalid when the view does not show it (working out the rows
    // of its ancestors if need be).
    QModelIndex IndexOf(const TreeCtrlItem* node) const;
    // Whether this view shows nodes under this top-level node.
    bool OnSide(const TreeCtrlItem& top) const;

    // NAME and the parts the display format asks for; no count.
    static QString DisplayText(const TreeCtrlItem& node, int format, bool nickView);
    QString DisplayText(const TreeCtrlItem& node) const;
    // What the row shows: the display text, and for a department its counts.
    QString RowText(const TreeCtrlItem& node) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // IDirectoryObserver
    void aboutToReset() override;
    void reset() override;
    void rowsInserted(TreeCtrlItem* parent, int first, int last) override;
    void rowsAboutToBeRemoved(TreeCtrlItem* parent, int first, int last) override;
    void nodeChanged(TreeCtrlItem* node) override;

private:
    using Rows = QList<TreeCtrlItem*>;

    bool Visible(const TreeCtrlItem& node) const;
    bool Filtering() const { return !m_strFilter.isEmpty(); }
    void Prepare();
    // The rows under parent (null: the top level), worked out on first use.
    const Rows& RowsOf(const TreeCtrlItem* parent) const;
    Rows* BuiltRows(const TreeCtrlItem* parent) const;
    int PosOf(const TreeCtrlItem* node) const;
    QModelIndex Index(const TreeCtrlItem* node) const;
    // Gives the first shown-but-missing node on the way from the top to node its row.
    void Reveal(const TreeCtrlItem* node);
    void Hide(const TreeCtrlItem* node);
    void ForgetRowsBelow(const TreeCtrlItem* node);
    void MarkMatches(const TreeCtrlItem* node);

    CDirectory& m_dir;
    const CMainSetting& m_setting;
    const ESide m_eSide;
    QString m_strFilter; // lower-cased
    // With a filter: every matching user and every department above one.
    QSet<const TreeCtrlItem*> m_filterShown;
    // Logged-in-only: colleagues whose PC was off when the list came stay shown until
    // they change; a change to PC off hides them.
    QSet<const TreeCtrlItem*> m_keptPcOff;
    bool m_bOnlineView = false;
    // Element references stay valid as the map grows.
    mutable std::unordered_map<const TreeCtrlItem*, Rows> m_rows;
};

} // namespace DLG_UI
