#pragma once

#include <QTextDocument>

namespace COM_CONTROL {

// The document behind the composer and the read-only views. Pages shown here may hold
// markup written by other people, so it never fetches anything an <img> or a style
// names: no local file, no data: URL, nothing from the network. Missing images are
// drawn as the toolkit's empty placeholder.
class CInertTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace COM_CONTROL
