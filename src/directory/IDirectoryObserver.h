#pragma once

struct TreeCtrlItem;
class QString;

// What a view of the directory needs to follow it: every change of the tree's shape
// comes as an about-to / done pair (a QAbstractItemModel forwards them to its
// begin/end calls), every change of a node's shown data as nodeChanged. A null parent
// stands for the top level. Rows are positions in the parent's children (or among the
// top-level nodes).
class IDirectoryObserver
{
public:
    virtual ~IDirectoryObserver() = default;

    virtual void aboutToReset() {}
    virtual void reset() {}
    virtual void rowsAboutToBeInserted(TreeCtrlItem* /*parent*/, int /*first*/, int /*last*/) {}
    virtual void rowsInserted(TreeCtrlItem* /*parent*/, int /*first*/, int /*last*/) {}
    virtual void rowsAboutToBeRemoved(TreeCtrlItem* /*parent*/, int /*first*/, int /*last*/) {}
    virtual void rowsRemoved(TreeCtrlItem* /*parent*/, int /*first*/, int /*last*/) {}
    // Texts, presence, time-card marks or counts of a shown node changed.
    virtual void nodeChanged(TreeCtrlItem* /*node*/) {}
    // The signed-in user's own presence, after the logged-out-reads-as-out rule.
    virtual void ownStatusChanged(int /*status*/) {}
    virtual void ownNicknameChanged(const QString& /*nickname*/) {}
};
