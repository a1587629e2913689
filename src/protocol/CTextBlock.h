#pragma once

#include <QString>
#include <QStringView>

namespace COM_TXT {

// Several short texts in one allocation, for records of many small fields read in
// bulk (a directory person has a name, a long name, a key, a mail address...: one
// allocation instead of one each). Every text handed out is an ordinary QString:
// copied, compared and read as any other, '\0'-terminated, and a change to it first
// copies it out of the block (the block is shared, so Qt detaches). The block goes
// when the last text taken from it goes.
class CTextBlock
{
public:
    // Room for texts of this many units in all (their terminators are added here).
    CTextBlock(qsizetype units, int texts);
    ~CTextBlock();
    CTextBlock(const CTextBlock&) = delete;
    CTextBlock& operator=(const CTextBlock&) = delete;

    // A copy of text in the block; a null QString for an empty text. Texts beyond the
    // announced room or number get an allocation of their own.
    QString Add(QStringView text);

private:
    QString m_block;
    char16_t* m_next = nullptr;
    char16_t* m_end = nullptr;
    int m_unused = 0; // references taken ahead for the announced texts and not handed out yet
};

} // namespace COM_TXT
