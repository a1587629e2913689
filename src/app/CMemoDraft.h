#pragma once

#include "CMemoUploadQueue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CDirectory;
struct TreeCtrlItem;

namespace COM_TXT {
class CXmlWork;
}

// A memo being written, without its window: who gets it, which files go with it and
// which upload keys the window is still waiting for. The window shows this and turns
// the user's actions into calls on it.
class CMemoDraft
{
public:
    static constexpr int kMaxAttachments = 5;
    // The largest attachment the server takes (also keeps sizes far below 4 GiB).
    static constexpr qint64 kMaxAttachmentBytes = 102400000;
    // A dropped file whose path is longer than this is not taken.
    static constexpr int kMaxDroppedPathChars = 260;

    struct SRecipient
    {
        QString key;
        QString text; // as the tree shows the colleague
    };

    struct SAttachment
    {
        QString name;     // the name part of the path
        QString sizeText; // the size in bytes, decimal
        QString path;
        qint64 size = 0;
        QString token;   // the server's one-time upload key for this file
        QString fileKey; // what the upload answered; empty until it succeeded
    };

    // What became of an upload key the server answered.
    enum class EAttach
    {
        Added,
        Renewed,  // a fresh key for a file whose upload failed
        NotAsked, // no request for this path is waiting: ignored
        Missing,  // gone, or a folder: dropped without a word
        TooMany,  // the memo already has kMaxAttachments files
        TooLarge, // over kMaxAttachmentBytes
    };

    // How a colleague's chip reads; by default the NAME.
    using TextOf = std::function<QString(const TreeCtrlItem&)>;

    explicit CMemoDraft(const CDirectory& directory, TextOf textOf = {});

    // ---- Recipients ----
    // False (nothing added) for an empty key or one already there.
    bool AddRecipient(const QString& key, const QString& text);
    // A colleague adds himself; a department-like node every user below every
    // department with its key, each once. Returns how many were added.
    int AddNode(const TreeCtrlItem& node);
    bool RemoveRecipient(int index);
    bool HasRecipient(const QString& key) const;
    const QList<SRecipient>& Recipients() const { return m_recipients; }
    QStringList RecipientKeys() const;
    QStringList RecipientTexts() const;
    // Every key followed by ",", in chip order (the upload's user header).
    QString RecipientsText() const;

    // ---- Attachments ----
    // The window asked the server for an upload key for this path.
    void KeyRequested(const QString& path);
    bool IsKeyRequested(const QString& path) const { return m_requested.contains(path); }
    int RequestedCount() const { return int(m_requested.size()); }
    // The server's answer for a path: taken only when a request for that path waits
    // (the request is then done); the file is then checked as it is now.
    EAttach KeyArrived(const QString& token, const QString& path);
    bool RemoveAttachment(int index);
    const QList<SAttachment>& Attachments() const { return m_attachments; }
    // Whether a file dropped on the window is taken at all.
    static bool DroppedPathFits(const QString& path);

    // ---- Sending ----
    // The files still to upload (no file key yet), in row order, with their rows.
    QList<SMemoUploadItem> UploadItems(QList<int>* rows = nullptr) const;
    // The keys an upload run answered, one per row given by UploadItems. A file that
    // got none has used its upload key up: it waits for a fresh one (FilesToRenew).
    void SetFileKeys(const QList<int>& rows, const QStringList& keys);
    // Paths of the files without a file key and without an upload key.
    QStringList FilesToRenew() const;
    // Names of the files that have no file key: the memo cannot go with them.
    QStringList FilesWithoutKey() const;
    // The memo request: the body as plain text, the recipients, and one FILE per
    // attachment that has its file key.
    QString SendRequest(COM_TXT::CXmlWork& work, const QString& plainBody) const;

private:
    const CDirectory& m_directory;
    TextOf m_textOf;
    QList<SRecipient> m_recipients;
    QList<SAttachment> m_attachments;
    // Paths a key was asked for and not yet answered; a path asked twice is here twice.
    QStringList m_requested;
};
