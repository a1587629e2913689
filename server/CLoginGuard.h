#pragma once

#include <QHash>
#include <QString>

namespace SRV {

struct SServerConfig;

// Failed sign-ins counted per account and per address, across connections: first
// a delay before each answer, then a lock that time lifts. Time comes from the
// server's clock, so tests move it instead of waiting.
class CLoginGuard
{
public:
    explicit CLoginGuard(const SServerConfig& config);

    // Milliseconds the account or the address stays locked (0: not locked).
    // `accountKey` is empty for an ID the company does not know.
    qint64 LockedFor(const QString& accountKey, const QString& address) const;
    // Counts a failure; returns how long the answer to it is held back. Logs when it
    // locks an account or an address.
    int Failed(const QString& accountKey, const QString& address);
    // How long to hold back the answer to any attempt on this account or address.
    int DelayFor(const QString& accountKey, const QString& address) const;
    // A completed sign-in forgets the failures of the account.
    void Succeeded(const QString& accountKey);

    int FailuresOf(const QString& accountKey, const QString& address) const;

private:
    struct SRecord
    {
        int failures = 0;
        qint64 lastMs = 0;
        qint64 lockedUntilMs = 0;
    };
    // A record whose last failure is older than the lock time counts nothing.
    SRecord Current(const QHash<QString, SRecord>& table, const QString& key) const;
    void Count(QHash<QString, SRecord>& table, const QString& key, const QString& what);
    void Forget(QHash<QString, SRecord>& table);

    const SServerConfig& m_config;
    QHash<QString, SRecord> m_accounts;
    QHash<QString, SRecord> m_addresses;
};

} // namespace SRV
