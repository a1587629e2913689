/*
 * Passes each IDirectoryObserver call on to every added observer, in the order they were added, so
 * one directory can drive several views. Add and RemoveObserver change the list, and every
 * notification goes through Each.
 */
#pragma once

#include "IDirectoryObserver.h"

#include <QList>

// The directory tells one observer; this one passes every call on to several (the
// organization view and the favorites view each follow the same tree).
class CDirectoryObserverList : public IDirectoryObserver
{
public:
    void Add(IDirectoryObserver* observer)
    {
        // A null observer is ignored, and adding one twice keeps a single entry, so each observer
        // hears every call once.
        if (observer && !m_observers.contains(observer))
            m_observers.append(observer);
    }
    // Removes every occurrence. An observer not in the list leaves it unchanged.
    void RemoveObserver(IDirectoryObserver* observer) { m_observers.removeAll(observer); }
    bool IsEmpty() const { return m_observers.isEmpty(); }

    void aboutToReset() override
    {
        Each([](IDirectoryObserver* o) { o->aboutToReset(); });
    }
    void reset() override
    {
        Each([](IDirectoryObserver* o) { o->reset(); });
    }
    void rowsAboutToBeInserted(TreeCtrlItem* p, int f, int l) override
    {
        Each([=](IDirectoryObserver* o) { o->rowsAboutToBeInserted(p, f, l); });
    }
    void rowsInserted(TreeCtrlItem* p, int f, int l) override
    {
        Each([=](IDirectoryObserver* o) { o->rowsInserted(p, f, l); });
    }
    void rowsAboutToBeRemoved(TreeCtrlItem* p, int f, int l) override
    {
        Each([=](IDirectoryObserver* o) { o->rowsAboutToBeRemoved(p, f, l); });
    }
    void rowsRemoved(TreeCtrlItem* p, int f, int l) override
    {
        Each([=](IDirectoryObserver* o) { o->rowsRemoved(p, f, l); });
    }
    void nodeChanged(TreeCtrlItem* node) override
    {
        Each([=](IDirectoryObserver* o) { o->nodeChanged(node); });
    }
    void ownStatusChanged(int status) override
    {
        Each([=](IDirectoryObserver* o) { o->ownStatusChanged(status); });
    }
    void ownNicknameChanged(const QString& nickname) override
    {
        // Captured by reference: the calls are synchronous, so the nickname outlives every
        // forwarded call.
        Each([&](IDirectoryObserver* o) { o->ownNicknameChanged(nickname); });
    }

private:
    // Each observer is called in turn on the current thread. One added during the loop is told
    // only from the next call on.
    template <typename F> void Each(F f) const
    {
        // A copy: an observer may leave while being told.
        const QList<IDirectoryObserver*> observers = m_observers;
        for (IDirectoryObserver* o : observers)
            f(o);
    }
    QList<IDirectoryObserver*> m_observers;
};
