#include "CTextBlock.h"

#include <cstring>

namespace COM_TXT {

CTextBlock::CTextBlock(qsizetype units, int texts)
{
    if (units <= 0 || texts <= 0)
        return;
    m_block = QString(units + texts, Qt::Uninitialized);
    m_next = reinterpret_cast<char16_t*>(m_block.data());
    m_end = m_next + m_block.size();
    // One reference per announced text, taken at once: the block is not shared yet,
    // and one store is far cheaper than an atomic increment per text.
    m_block.data_ptr().d_ptr()->ref_.storeRelaxed(1 + texts);
    m_unused = texts;
}

CTextBlock::~CTextBlock()
{
    if (m_unused > 0)
        m_block.data_ptr().d_ptr()->ref_.fetchAndSubRelaxed(m_unused);
}

QString CTextBlock::Add(QStringView text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return {};
    if (m_unused == 0 || m_end - m_next < size + 1)
        return text.toString(); // not announced: a text of its own
    char16_t* const start = m_next;
    std::memcpy(start, text.utf16(), size_t(size) * sizeof(char16_t));
    start[size] = 0;
    m_next += size + 1;
    --m_unused;
    // One of the references taken ahead, seeing only this text.
    return QString(QString::DataPointer(m_block.data_ptr().d_ptr(), start, size));
}

} // namespace COM_TXT
