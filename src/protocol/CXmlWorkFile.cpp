// The handler of category FILE: files the server accepted from the user, offers of
// files from others, the end of a transfer and the go-ahead for one that waits.
#include "CXmlWork.h"

#include "ProtocolNumbers.h"

namespace COM_TXT {

namespace {

// Returns the value 0..15 of a hexadecimal digit in either case, and -1 for any other character,
// so the caller can tell whether a percent escape is valid.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Undoes form-style encoding on the UTF-8 bytes. Each '+' becomes a space, and '%' followed by two
// hex digits becomes that single byte. Every other byte is copied as it is, and the result is read
// back as UTF-8. For example, "a%20b+c" becomes "a b c".
QString CXmlWork::DecodeFileName(const QString& encoded)
{
    const QByteArray in = encoded.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            out.append(' ');
            continue;
        }
        // A '%' without two following characters, or followed by non-hex digits such as "%zz", is
        // not decoded: the '%' is copied and the loop goes on with the next character.
        if (c == '%' && i + 2 < in.size()) {
            const int high = HexValue(in.at(i + 1));
            const int low = HexValue(in.at(i + 2));
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

SParsedMessage CXmlWork::ParseFile()
{
    if (!IntoElem() || !FindElem())
        return {};
    const QString op = GetTagName();
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };

    if (op == u"MFILERES" || op == u"MFILEREQ") {
        SFileItem item;
        // MFILEREQ is a file offered to this user; MFILERES is the server accepting a file this
        // user sent. Only the latter reads PATH, and it returns before IP, PORT, thumbnail and
        // name decoding.
        item.received = op == u"MFILEREQ";
        item.NAME = field("NAME");
        item.SIZE = field("SIZE");
        item.FILEKEY = field("FILEKEY");
        item.SENDER = field("SENDER");
        item.RECVER = field("RECVER");
        item.ROOMKEY = field("ROOMKEY");
        item.TIME = field("TIME");
        item.NUMBER = field("NUMBER");
        if (!item.received) {
            item.PATH = field("PATH");
            return {EJob::MFileRes, {}, std::move(item)};
        }
        if (field("URLENCODE") == u"1")
            item.NAME = DecodeFileName(item.NAME);
        item.IP = field("IP");
        item.PORT = ProtocolNumber(field("PORT"));
        // The thumbnail search enters the MFILEREQ element, so the cursor is put back on it
        // afterwards.
        const CMarkupPos at = SavePos();
        if (IntoElem() && FindElem(QStringLiteral("THUMBNAIL")))
            item.THUMBNAIL = Text();
        RestorePos(at);
        return {EJob::MFileReq, {}, std::move(item)};
    }
    if (op == u"MFILEFINISH")
        return {EJob::MFileFinish, {}, {}};
    if (op == u"MFILEWANT")
        return {EJob::MFileWant,
                {},
                SFileWant{field("FILEKEY"), field("NUMBER"), field("ROOMKEY"), field("RESULT")}};
    return {};
}

} // namespace COM_TXT
