#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstring>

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
    // The block builds strings over Qt's shared array data (QString::DataPointer,
    // public in Qt 6 but not documented API) and sets their reference count itself.
    // That was checked against Qt 6.4; with any other Qt every text is a plain QString
    // of its own (the same texts, one allocation each).
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    static constexpr bool kSharingChecked = true;
#else
    static constexpr bool kSharingChecked = false;
#endif

    // Room for texts of this many units in all (their terminators are added here).
    // share: false makes every text its own QString (tests run both ways).
    CTextBlock(qsizetype units, int texts, bool share = kSharingChecked)
    {
        if (!share || units <= 0 || texts <= 0)
            return;
        m_block = QString(units + texts, Qt::Uninitialized);
        m_next = reinterpret_cast<char16_t*>(m_block.data());
        m_end = m_next + m_block.size();
        // One reference per announced text, taken at once: the block is not shared
        // yet, and one store is far cheaper than an atomic increment per text.
        m_block.data_ptr().d_ptr()->ref_.storeRelaxed(1 + texts);
        m_unused = texts;
    }
    ~CTextBlock()
    {
        if (m_unused > 0)
            m_block.data_ptr().d_ptr()->ref_.fetchAndSubRelaxed(m_unused);
    }
    CTextBlock(const CTextBlock&) = delete;
    CTextBlock& operator=(const CTextBlock&) = delete;

    // A copy of text in the block; a null QString for an empty text. Texts beyond the
    // announced room or number get an allocation of their own.
    QString Add(QStringView text)
    {
        const qsizetype size = text.size();
        if (size == 0)
            return {};
        if (m_unused == 0 || m_end - m_next < size + 1)
            return text.toString();
        char16_t* const start = m_next;
        std::memcpy(start, text.utf16(), size_t(size) * sizeof(char16_t));
        start[size] = 0;
        m_next += size + 1;
        --m_unused;
        // One of the references taken ahead, seeing only this text.
        return QString(QString::DataPointer(m_block.data_ptr().d_ptr(), start, size));
    }

private:
    QString m_block;
    char16_t* m_next = nullptr;
    char16_t* m_end = nullptr;
    int m_unused = 0; // references taken ahead for the announced texts and not handed out yet
};

} // namespace COM_TXT
