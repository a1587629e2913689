#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

class CDirectory;

// Which departments of the organization view are expanded, kept between sessions in
// tree_n.conf under the user's Messenger folder:
//
//   offset        size  field
//   0             4     record count n, 32-bit little-endian
//   4 + 21*i      20    department key in the local 8-bit encoding, zero-padded (cut at 20 bytes)
//   24 + 21*i     1     1 expanded, 0 collapsed
//   4 + 21*n      4     a trailing 32-bit value, 0 unless set; kept across load and save
//
// The file is local data we did not necessarily write: the count is believed only as
// far as the file reaches.
class CTreeExpandFile
{
public:
    static constexpr int kKeyBytes = 20;
    static constexpr int kRecordBytes = kKeyBytes + 1;
    // Far above any real chart (2,000 departments take 42 KB); a bigger file is not ours.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    struct SRecord
    {
        QString key;
        bool expanded = false;
    };

    // Replaces the map and the trailing value with what the bytes hold.
    void Parse(QByteArrayView bytes);
    static QByteArray Encode(const QList<SRecord>& records, quint32 trailing);

    // A missing, unreadable or oversized file leaves the map empty. Returns whether
    // the file was read.
    bool Load(const QString& path);
    // One record per listed department, in list order, with its expanded flag, then
    // the trailing value; replaced atomically, readable by the user only.
    bool Save(const QString& path, const QList<SRecord>& records) const;
    static QList<SRecord> RecordsOf(const CDirectory& directory);

    // The map lookup the view makes when it inserts under a department.
    bool IsExpanded(const QString& key) const { return m_expanded.value(key, false); }
    void SetExpanded(const QString& key, bool expanded) { m_expanded.insert(key, expanded); }
    const QHash<QString, bool>& Map() const { return m_expanded; }
    quint32 Trailing() const { return m_nTrailing; }
    void SetTrailing(quint32 value) { m_nTrailing = value; }

private:
    QHash<QString, bool> m_expanded;
    quint32 m_nTrailing = 0;
};
