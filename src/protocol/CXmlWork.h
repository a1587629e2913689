#pragma once

#include "CMarkup.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace COM_TXT {

// The protocol's document object: the envelope
//   <XML><VER>20150915</VER><CATEGORY><OPERATION .../></CATEGORY></XML>
// its top-level parse with routing by category, the result slots the handlers fill
// for the session controller, and the start of every request document.
class CXmlWork : public CMarkup
{
public:
    static constexpr const char* kProtocolVersion = "20150915";

    // Categories the server sends. Requests may also use "USERFOLDER".
    enum class ECategory
    {
        User,
        Chat,
        Alarm,
        File,
        Guest,
    };
    static constexpr int kCategoryCount = 5;

    // Parse results beside what the handlers return.
    static constexpr int kNoCategory = -1;
    // What a category without a handler (or an unknown operation) yields.
    static constexpr int kNeutral = 0;
    // A message that carries a message (pushed data re-entering the parse) may do so
    // only this deep; deeper ones are dropped instead of recursing on.
    static constexpr int kMaxNesting = 4;

    // A category handler is called with the category element current and returns the
    // result code of the operation it found inside.
    using Handler = std::function<int(CXmlWork&)>;

    CXmlWork() = default;

    void SetHandler(ECategory category, Handler handler);

    // Loads one received message, logs it (secrets masked), clears the result slots
    // and routes the first category element found to its handler. Returns the
    // handler's code, or kNoCategory when the document has none (empty, not XML,
    // foreign root, nesting too deep).
    int Parse(const QString& message);

    // Field readers for the handlers: an attribute of the current element (empty when
    // absent) and the current element's text.
    QString Field(const QString& name) const { return GetAttrib(name); }
    QString Text() const { return GetData(); }

    // Result slots, cleared at the start of every parse.
    int m_nResult = 0;
    std::array<QString, 4> m_strResult;
    QStringList m_listResult;
    void ClearResults();

    // A new request document: XML, VER and the category, with the operation element
    // current so the builder can set its attributes and add its items.
    void StartRequest(const QString& category, const QString& operation);

    // The text for a log line with every secret attribute value replaced by "****":
    // PASS, CARD, MYSIPPASS and AUTOLOGINKEY anywhere, VALUE of PASSWORD and KEY of
    // WEBAUTOLOGIN. Only start tags are touched.
    static QString MaskSecrets(const QString& text);

private:
    std::array<Handler, kCategoryCount> m_handlers;
};

} // namespace COM_TXT
