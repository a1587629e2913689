/*
 * Reads a node's PC and mobile login types from a LOGINTYPE text, sharing one string per
 * single-digit code, and copies a node's record without its tree links, counts or view state.
 */
#include "TreeCtrlItem.h"

namespace {

// The login-type codes the server uses, shared so a presence change allocates nothing.
const QString& LoginCode(QStringView code)
{
    static const QString kCodes[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                     QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                     QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                     QStringLiteral("9")};
    // Any other code is copied into this per-thread string; the returned reference holds only
    // until the next call on this thread, so Assign copies it at once.
    static thread_local QString other;
    if (code.size() == 1 && code[0] >= u'0' && code[0] <= u'9')
        return kCodes[code[0].unicode() - u'0'];
    other = code.toString();
    return other;
}

bool Assign(QString& field, QStringView value)
{
    // An equal text leaves the field alone: no allocation, and no change is reported.
    if (field == value)
        return false;
    field = LoginCode(value);
    return true;
}

} // namespace

bool TreeCtrlItem::SetLoginType(QStringView loginType)
{
    QStringView pc = u"0";
    QStringView mobile = u"0";
    if (!loginType.isEmpty() && loginType != u"0") {
        const qsizetype comma = loginType.indexOf(QLatin1Char(','));
        // Only the first two comma fields count: "1,4" gives PC "1" and mobile "4"; "4" alone
        // keeps PC "0"; "1,2" gives PC "2", the later field winning.
        QStringView fields[2] = {comma < 0 ? loginType : loginType.first(comma), {}};
        if (comma >= 0) {
            const QStringView rest = loginType.sliced(comma + 1);
            const qsizetype next = rest.indexOf(QLatin1Char(','));
            fields[1] = next < 0 ? rest : rest.first(next);
        }
        for (const QStringView field : fields) {
            if (field.isEmpty())
                continue;
            if (field == u"4")
                mobile = field;
            else
                pc = field;
        }
    }
    // Both run before the OR, so a PC change cannot skip the mobile assignment.
    const bool pcChanged = Assign(pcLoginType, pc);
    const bool mobileChanged = Assign(mobileLoginType, mobile);
    return pcChanged || mobileChanged;
}

std::unique_ptr<TreeCtrlItem> TreeCtrlItem::CloneRecord() const
{
    auto copy = std::make_unique<TreeCtrlItem>(*this);
    // The copy starts detached: no parent, children or placement chain, zero counts and default
    // view flags.
    copy->parent = nullptr;
    copy->children.clear();
    copy->totalCount = 0;
    copy->onlineCount = 0;
    copy->expanded = false;
    copy->shown = false;
    copy->listed = false;
    copy->multiPlaced = false;
    copy->nextPlacement = nullptr;
    copy->rowHint = -1;
    return copy;
}
