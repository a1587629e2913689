/*
 * Holds one XML document that pugixml parses in place from a UTF-8 buffer CMarkup keeps and
 * reuses, with a cursor for reading and editing it and a writer for its own output dialect. A load
 * runs SetDoc or SetDocUtf8, then TextBuffer, which drops the old tree and cursor before the
 * buffer changes, then ParseText, which runs Normalize only when the text holds '&' or CDATA.
 * Values are stored raw, and WriteElement escapes each one once on the way out.
 */
#include "CMarkup.h"

#include <cstring>
#include <string>
#include <string_view>

namespace COM_TXT {

namespace {

// Because pugixml's other flags are not set, entities stay undecoded, line ends stay as sent, and
// comments, processing instructions, declarations and whitespace-only text are not kept.
constexpr unsigned kParseFlags = pugi::parse_cdata; // no entity decoding, no EOL rewriting

bool HasText(const pugi::xml_node& node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata && c.value()[0] != '\0')
            return true;
    return false;
}

bool HasElementChild(const pugi::xml_node& node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

void Append(std::string& out, QByteArrayView bytes)
{
    out.append(bytes.data(), size_t(bytes.size()));
}

// Recurses once per level of nesting. Traced: an element with text only gives <A>t</A> then CR LF;
// one with children only gives <A>, CR LF, the children, then </A>; one with neither gives <A/>
// with no line end.
void WriteElement(std::string& out, const pugi::xml_node& node)
{
    out += '<';
    out += node.name();
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        Append(out, CMarkup::EscapeAttribute(QByteArrayView(a.value())));
        out += '"';
    }
    const bool text = HasText(node);
    const bool children = HasElementChild(node);
    if (!text && !children) {
        out += "/>";
        return;
    }
    out += '>';
    if (text) {
        // All text pieces are written before any child, so text that lay between children comes
        // out joined at the front.
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_pcdata)
                Append(out, CMarkup::EscapeText(QByteArrayView(c.value())));
    }
    if (children) {
        out += "\r\n";
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                WriteElement(out, c);
    }
    out += "</";
    out += node.name();
    out += '>';
    if (text && !children)
        out += "\r\n";
}

} // namespace

namespace {

// Characters XML 1.0 does not allow in a document: C0 controls other than tab, LF and
// CR, and the non-characters U+FFFE and U+FFFF. They are left out of what we write
// so that no peer's parser rejects a whole message for one stray character.
qsizetype ForbiddenAt(QByteArrayView raw, qsizetype i)
{
    // Returns how many bytes at i to drop: 1 for a forbidden C0 control, 3 for the UTF-8 of U+FFFE
    // or U+FFFF (both following bytes must lie inside raw), otherwise 0.
    const uchar ch = uchar(raw[i]);
    if (ch < 0x20)
        return (ch == '\t' || ch == '\n' || ch == '\r') ? 0 : 1;
    if (ch == 0xEF && i + 2 < raw.size() && uchar(raw[i + 1]) == 0xBF &&
        (uchar(raw[i + 2]) == 0xBE || uchar(raw[i + 2]) == 0xBF))
        return 3;
    return 0;
}

QByteArray Escape(QByteArrayView raw, bool attribute)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char ch = raw[i];
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // Quotes are escaped only in attribute values, which WriteElement encloses in double
        // quotes; in text they stay as they are.
        case '\'':
            out += attribute ? "&apos;" : "'";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            if (const qsizetype skip = ForbiddenAt(raw, i)) {
                // The loop's ++i steps past the last dropped byte: for three bytes at i = 5, the
                // next byte read is at 8.
                i += skip - 1;
                break;
            }
            out += ch;
        }
    }
    return out;
}

} // namespace

QByteArray CMarkup::EscapeAttribute(QByteArrayView raw)
{
    return Escape(raw, true);
}

QByteArray CMarkup::EscapeText(QByteArrayView raw)
{
    return Escape(raw, false);
}

QByteArray CMarkup::UnescapeFive(QByteArrayView s)
{
    struct Entity
    {
        const char* name;
        qsizetype len;
        char ch;
    };
    static constexpr Entity kEntities[] = {
        {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'},
    };
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == '&') {
            bool matched = false;
            for (const Entity& e : kEntities) {
                // An entity matches only when all of it lies inside s. In a single pass,
                // "&amp;lt;" becomes "&lt;" and is not decoded again, while "&#60;" or a lone '&'
                // is copied unchanged.
                if (s.size() - i >= e.len && std::memcmp(s.data() + i, e.name, size_t(e.len)) == 0) {
                    out += e.ch;
                    i += e.len;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out += s[i++];
    }
    return out;
}

void CMarkup::Normalize()
{
    // Walk the whole tree without recursion (hostile input may nest deeply) and turn
    // every value into its plain form once, so readers and the writer see raw text.
    pugi::xml_node node = m_doc.first_child();
    // Preorder walk: go down to the first child, otherwise climb until a node has a next sibling.
    // The climb ends at the document node, which has none, and the walk stops at null.
    while (node) {
        if (node.type() == pugi::node_element) {
            // Only values that hold '&' are rewritten; the others would come back unchanged.
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                if (std::strchr(a.value(), '&'))
                    a.set_value(UnescapeFive(QByteArrayView(a.value())).constData());
        } else if (node.type() == pugi::node_pcdata) {
            if (std::strchr(node.value(), '&'))
                node.set_value(UnescapeFive(QByteArrayView(node.value())).constData());
        } else if (node.type() == pugi::node_cdata) {
            // CDATA reads back with & < > escaped.
            const QByteArray escaped = EscapeText(QByteArrayView(node.value()));
            pugi::xml_node parent = node.parent();
            // The CDATA node is replaced by a text node holding its escaped contents. The walk
            // continues from the new node, because the removed one can no longer be followed, and
            // its text is not decoded in this pass.
            pugi::xml_node text = parent.insert_child_before(pugi::node_pcdata, node);
            text.set_value(escaped.constData());
            parent.remove_child(node);
            node = text;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
}

namespace {

// Whether the text holds anything Normalize would change: an '&' or a CDATA section.
bool NeedsNormalizing(QByteArrayView utf8)
{
    const std::string_view text(utf8.data(), size_t(utf8.size()));
    return text.find('&') != std::string_view::npos || text.find("<![CDATA[") != std::string_view::npos;
}

} // namespace

bool CMarkup::SetDocUtf8(QByteArrayView utf8)
{
    // TextBuffer drops the old tree before any bytes are copied. The copy is skipped for an empty
    // view, whose data may be null, and ParseText then returns false.
    char* out = TextBuffer(utf8.size());
    if (!utf8.isEmpty())
        std::memcpy(out, utf8.data(), size_t(utf8.size()));
    return ParseText();
}

namespace {

// Whether the four UTF-16 units at in are all ASCII (most of any message is).
bool FourAscii(const char16_t* in)
{
    // memcpy reads the four units without an aligned load. The mask keeps bits 7 to 15 of each
    // 16-bit unit, so the result is zero only when every unit is below 0x80.
    quint64 four;
    std::memcpy(&four, in, sizeof four);
    return (four & 0xFF80FF80FF80FF80ULL) == 0;
}

} // namespace

bool CMarkup::SetDoc(const QString& text)
{
    // UTF-8 straight into the kept buffer. Text with surrogates (outside the BMP, or
    // broken pairs) goes through QString::toUtf8, which decides what a broken pair becomes.
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = begin + text.size();
    // The first pass only counts UTF-8 bytes, so that TextBuffer can size the buffer once; the
    // second pass writes them.
    qsizetype bytes = 0;
    for (const char16_t* in = begin; in != end;) {
        if (end - in >= 4 && FourAscii(in)) {
            bytes += 4;
            in += 4;
            continue;
        }
        const char16_t c = *in++;
        // Matches every unit from 0xD800 to 0xDFFF; the whole text is then converted again by
        // toUtf8, and the count made so far is dropped.
        if ((c & 0xF800) == 0xD800) {
            const QByteArray utf8 = text.toUtf8();
            return SetDocUtf8(utf8);
        }
        // For example, U+00E9 counts 2 and is written C3 A9; U+20AC counts 3 and is written E2 82
        // AC.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    char* out = TextBuffer(bytes);
    for (const char16_t* in = begin; in != end;) {
        if (end - in >= 4 && FourAscii(in)) {
            out[0] = char(in[0]);
            out[1] = char(in[1]);
            out[2] = char(in[2]);
            out[3] = char(in[3]);
            out += 4;
            in += 4;
            continue;
        }
        const char16_t c = *in++;
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return ParseText();
}

char* CMarkup::TextBuffer(qsizetype size)
{
    // The tree and the cursor point into m_text, so both are cleared before m_text is resized or
    // freed.
    m_doc.reset();
    ResetPos();
    // The buffer serves one message after the other; one far larger than this
    // message needs is given back.
    constexpr qsizetype kKeptSlack = 1 << 20;
    // resize keeps the capacity, so a buffer grown for one big message would stay. For example, 8
    // MiB kept for a 200-byte message is more than 1 MiB spare and is freed first.
    if (m_text.capacity() - size > kKeptSlack)
        m_text = QByteArray();
    m_text.resize(size);
    return m_text.data();
}

bool CMarkup::ParseText()
{
    if (m_text.isEmpty())
        return false;
    // The document points into the text: pugixml makes no copy of its own.
    const pugi::xml_parse_result result =
        m_doc.load_buffer_inplace(m_text.data(), size_t(m_text.size()), kParseFlags, pugi::encoding_utf8);
    // A failed parse may leave part of a tree; reset empties it, so IsEmpty holds after a bad
    // text.
    if (!result) {
        m_doc.reset();
        return false;
    }
    // Without '&' and CDATA every value is already plain: skip the walk over a big
    // document (a directory part has a million attributes).
    if (NeedsNormalizing(m_text))
        Normalize();
    return true;
}

void CMarkup::Clear()
{
    m_doc.reset();
    m_text = QByteArray();
    ResetPos();
}

bool CMarkup::IsEmpty() const
{
    return !m_doc.first_child();
}

QByteArray CMarkup::GetDocUtf8() const
{
    std::string out;
    for (pugi::xml_node c = m_doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            WriteElement(out, c);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QString CMarkup::GetDoc() const
{
    return QString::fromUtf8(GetDocUtf8());
}

pugi::xml_node CMarkup::Level() const
{
    return m_parent ? m_parent : pugi::xml_node(m_doc);
}

bool CMarkup::FindElem(const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    // With a current element, the search continues after it, so repeated calls step through the
    // siblings. Names compare byte for byte, and on failure the cursor does not move.
    pugi::xml_node n = m_current ? m_current.next_sibling() : Level().first_child();
    for (; n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (wanted.isEmpty() || std::strcmp(n.name(), wanted.constData()) == 0) {
            m_current = n;
            return true;
        }
    }
    return false;
}

bool CMarkup::IntoElem()
{
    if (!m_current)
        return false;
    m_parent = m_current;
    // A null current means the cursor stands before the first child, so the next FindElem starts
    // at the first child.
    m_current = pugi::xml_node();
    return true;
}

bool CMarkup::OutOfElem()
{
    if (!m_parent)
        return false;
    m_current = m_parent;
    m_parent = m_parent.parent();
    // Leaving a top element reaches the document node, which is stored as null so that the
    // document level has a single form.
    if (m_parent.type() == pugi::node_document)
        m_parent = pugi::xml_node();
    return true;
}

void CMarkup::ResetMainPos()
{
    m_current = pugi::xml_node();
}

void CMarkup::ResetPos()
{
    m_parent = pugi::xml_node();
    m_current = pugi::xml_node();
}

QString CMarkup::GetTagName() const
{
    return m_current ? QString::fromUtf8(m_current.name()) : QString();
}

QString CMarkup::GetData() const
{
    if (!m_current)
        return {};
    QByteArray text;
    // Only direct text children are joined; text inside child elements is left out.
    for (pugi::xml_node c = m_current.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            text += c.value();
    return QString::fromUtf8(text);
}

QString CMarkup::GetAttrib(const QString& name) const
{
    if (!m_current)
        return {};
    // A missing attribute gives pugixml's empty value and so reads like an empty one; HasAttrib
    // tells the two apart.
    return QString::fromUtf8(m_current.attribute(name.toUtf8().constData()).value());
}

bool CMarkup::HasAttrib(const QString& name) const
{
    return m_current && m_current.attribute(name.toUtf8().constData());
}

bool CMarkup::AddElem(const QString& name, const QString& data)
{
    pugi::xml_node level = Level();
    // With no current element, the new one goes at the end of the level; at document level that is
    // after any existing top element.
    pugi::xml_node n = m_current ? level.insert_child_after(pugi::node_element, m_current)
                                 : level.append_child(pugi::node_element);
    if (!n)
        return false;
    n.set_name(name.toUtf8().constData());
    if (!data.isEmpty())
        n.append_child(pugi::node_pcdata).set_value(data.toUtf8().constData());
    m_current = n;
    return true;
}

bool CMarkup::AddChildElem(const QString& name, const QString& data)
{
    if (!m_current)
        return false;
    pugi::xml_node n = m_current.append_child(pugi::node_element);
    n.set_name(name.toUtf8().constData());
    if (!data.isEmpty())
        n.append_child(pugi::node_pcdata).set_value(data.toUtf8().constData());
    return true;
}

bool CMarkup::SetAttrib(const QString& name, const QString& value)
{
    if (!m_current)
        return false;
    const QByteArray key = name.toUtf8();
    pugi::xml_attribute a = m_current.attribute(key.constData());
    // An existing attribute is rewritten in place and keeps its position in the written order; a
    // new one goes last.
    if (!a)
        a = m_current.append_attribute(key.constData());
    return a.set_value(value.toUtf8().constData());
}

bool CMarkup::SetAttrib(const QString& name, qint64 value)
{
    return SetAttrib(name, QString::number(value));
}

bool CMarkup::SetData(const QString& data)
{
    if (!m_current)
        return false;
    for (pugi::xml_node c = m_current.first_child(); c;) {
        // The next sibling is taken before removal, because a removed node can no longer lead to
        // it.
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata)
            m_current.remove_child(c);
        c = next;
    }
    if (!data.isEmpty())
        m_current.prepend_child(pugi::node_pcdata).set_value(data.toUtf8().constData());
    return true;
}

} // namespace COM_TXT
