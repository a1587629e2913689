#pragma once

#include <QByteArray>
#include <QList>

namespace COM_SOCKET {

// SHA-1 fingerprints of server certificates the user accepted in this run. Owned by
// the session controller, shared by reference with every connection, kept in memory
// only: the next start asks again.
class CTrustedCertificates
{
public:
    bool Contains(const QByteArray& sha1) const { return m_list.contains(sha1); }
    void Add(const QByteArray& sha1)
    {
        if (sha1.size() == 20 && !Contains(sha1))
            m_list.append(sha1);
    }
    qsizetype Count() const { return m_list.size(); }

private:
    QList<QByteArray> m_list;
};

} // namespace COM_SOCKET
