/*
 * Counts failed sign-ins in two tables, one keyed by account and one by address, and turns them
 * first into a delay and then into a lock. Failed counts in both tables, then returns DelayFor.
 * LockedFor and DelayFor read through Current, which treats an expired lock or old failures as a
 * fresh record without erasing it. Succeeded clears only the account's entry. A table larger than
 * kSweepAbove is swept by Forget before its next count.
 */
#include "CLoginGuard.h"

#include "SServerConfig.h"
#include "SrvLog.h"

namespace SRV {

namespace {

// Above this many remembered accounts or addresses, stale ones are swept out.
constexpr int kSweepAbove = 4096;

} // namespace

CLoginGuard::CLoginGuard(const SServerConfig& config) : m_config(config) {}

// A running lock is returned as it is. A lock that has run out gives a fresh record even when the
// last failure is recent, so counting starts again from zero after every lock.
CLoginGuard::SRecord CLoginGuard::Current(const QHash<QString, SRecord>& table, const QString& key) const
{
    if (key.isEmpty())
        return {};
    const auto it = table.constFind(key);
    if (it == table.cend())
        return {};
    const qint64 now = m_config.clock();
    if (it->lockedUntilMs > now)
        return *it;
    if (it->lockedUntilMs > 0 || now - it->lastMs >= m_config.loginLockMs)
        return {}; // the lock has run out, or the failures are old: a fresh start
    return *it;
}

// The longer of the two locks decides; an empty key or a key with no entry adds 0.
qint64 CLoginGuard::LockedFor(const QString& accountKey, const QString& address) const
{
    const qint64 now = m_config.clock();
    const qint64 until =
        qMax(Current(m_accounts, accountKey).lockedUntilMs, Current(m_addresses, address).lockedUntilMs);
    return until > now ? until - now : 0;
}

int CLoginGuard::FailuresOf(const QString& accountKey, const QString& address) const
{
    return qMax(Current(m_accounts, accountKey).failures, Current(m_addresses, address).failures);
}

// A loginDelayAfter of zero or less turns the delay off; otherwise the higher of the two failure
// counts must reach it.
int CLoginGuard::DelayFor(const QString& accountKey, const QString& address) const
{
    if (m_config.loginDelayAfter <= 0)
        return 0;
    return FailuresOf(accountKey, address) >= m_config.loginDelayAfter ? m_config.loginDelayMs : 0;
}

void CLoginGuard::Count(QHash<QString, SRecord>& table, const QString& key, const QString& what)
{
    if (key.isEmpty())
        return;
    // Forget removes only entries that are neither locked nor have failed within the lock time, so
    // the table can stay above kSweepAbove.
    if (table.size() > kSweepAbove)
        Forget(table);
    SRecord record = Current(table, key);
    const qint64 now = m_config.clock();
    if (record.lockedUntilMs > now)
        return; // already locked: the lock runs from its start
    ++record.failures;
    record.lastMs = now;
    record.lockedUntilMs = 0;
    // With loginLockAfter 3, the third failure within the lock time sets the lock; a setting of
    // zero or less never locks.
    if (m_config.loginLockAfter > 0 && record.failures >= m_config.loginLockAfter) {
        record.lockedUntilMs = now + m_config.loginLockMs;
        Log(1, QStringLiteral("sign-in: %1 locked for %2 ms after %3 failed attempts")
                   .arg(what)
                   .arg(m_config.loginLockMs)
                   .arg(record.failures));
    }
    table.insert(key, record);
}

int CLoginGuard::Failed(const QString& accountKey, const QString& address)
{
    Count(m_accounts, accountKey, QStringLiteral("account %1").arg(accountKey));
    Count(m_addresses, address, QStringLiteral("address %1").arg(address));
    return DelayFor(accountKey, address);
}

void CLoginGuard::Succeeded(const QString& accountKey)
{
    // Only the account: one good password of his own must not clear an address
    // that is guessing at other accounts.
    m_accounts.remove(accountKey);
}

void CLoginGuard::Forget(QHash<QString, SRecord>& table)
{
    const qint64 now = m_config.clock();
    for (auto it = table.begin(); it != table.end();) {
        if (it->lockedUntilMs <= now && now - it->lastMs >= m_config.loginLockMs)
            it = table.erase(it);
        else
            ++it;
    }
}

} // namespace SRV
