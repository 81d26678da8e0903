#include "TraceLineStore.h"

#include "platform/RuntimeDirectory.h"
#include "platform/ShortCopy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

quint64 styleKey(const TraceLineStyle &style)
{
    return (quint64(1) << 63) | (quint64(quint8(style.kind + 1)) << 48)
        | (quint64(quint32(style.fontStyle) & 0xffffu) << 32) | style.color;
}

} // namespace

TraceLineStore::TraceLineStore(const QString &directory) : m_directory(directory)
{
    m_styles.push_back(TraceLineStyle());
}

TraceLineStore::~TraceLineStore()
{
    for (Block &block : m_blocks)
        freeBlock(block, false);
}

QString TraceLineStore::defaultDirectory()
{
    // The cache directory lies on a disk as a rule, so the kernel can write pages out; the runtime
    // directory is often a tmpfs, which only swap relieves.
    try {
        return platform::privateCacheDirectory();
    } catch (const std::runtime_error &) {}
    try {
        return platform::runtimeDirectory();
    } catch (const std::runtime_error &) {}
    return {};
}

void TraceLineStore::freeBlock(Block &block, bool giveSpaceBack)
{
    if (!block.inFile()) {
        std::free(block.data);
    } else {
        unmap(block);
        if (giveSpaceBack) {
            // Its space may come back as the block written to next, which must not be locked for write-back.
            std::erase(m_writeBackLater, std::pair { block.fileOffset, block.fileBytes });
            m_file.release(block.fileOffset, block.fileBytes);
        }
    }
    block.data = nullptr;
}

void TraceLineStore::unmap(const Block &block) const
{
    if (!block.data)
        return;
    platform::ScratchFile::unmap(block.data, block.fileBytes);
    block.data = nullptr;
    std::erase(m_readMapped, &block);
}

void TraceLineStore::clear()
{
    // The whole file goes at once, in the background, instead of block by block.
    for (Block &block : m_blocks)
        freeBlock(block, false);
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_readMapped.clear();
    m_writeBackLater.clear();
    m_file.close();
    m_fileFailed = false; // the file system may have room again
    m_lineStart.clear();
    m_styleIndex.clear();
    m_end = 0;
    m_maxLineLength = 0;
    m_styles.resize(1);
    m_styleLookup.clear();
}

void TraceLineStore::fileFailed(const QString &reason)
{
    m_fileFailed = true;
    if (m_problemGiven)
        return;
    m_problemGiven = true;
    m_problem = QStringLiteral("The trace display keeps its text in memory from now on: %1").arg(reason);
}

bool TraceLineStore::addFileBlock(qsizetype capacity)
{
    QString error;
    if (!m_file.isOpen()) {
        const QString directory = m_directory.isEmpty() ? defaultDirectory() : m_directory;
        if (directory.isEmpty()) {
            fileFailed(QStringLiteral("neither the cache nor the runtime directory can be used"));
            return false;
        }
        if (!m_file.open(directory, &error)) {
            fileFailed(error);
            return false;
        }
    }
    const qint64 bytes = platform::ScratchFile::roundUpToPages(qint64(capacity) * qint64(sizeof(char16_t)));
    qint64 offset = 0;
    if (!m_file.grow(bytes, &offset, &error)) {
        fileFailed(error);
        return false;
    }
    void *data = m_file.map(offset, bytes, &error);
    if (!data) {
        m_file.release(offset, bytes);
        fileFailed(error);
        return false;
    }
    if (capacity == largeFileBlockChars)
        m_file.prepare(bytes); // the next block, at full size too
    Block block;
    block.data = static_cast<char16_t *>(data);
    block.capacity = qsizetype(bytes / qint64(sizeof(char16_t)));
    block.base = m_end;
    block.fileOffset = offset;
    block.fileBytes = bytes;
    m_blocks.push_back(block);
    return true;
}

void TraceLineStore::addHeapBlock(qsizetype capacity)
{
    auto *data = static_cast<char16_t *>(std::malloc(size_t(capacity) * sizeof(char16_t)));
    if (!data)
        throw std::bad_alloc();
    Block block;
    block.data = data;
    block.capacity = capacity;
    block.base = m_end;
    m_blocks.push_back(block);
}

char16_t *TraceLineStore::reserveInBlock(qsizetype length)
{
    if (!m_blocks.empty() && m_blocks.back().capacity - m_blocks.back().used >= length)
        return m_blocks.back().data + m_blocks.back().used;

    const bool inFile = !m_fileFailed;
    qsizetype capacity = smallBlockChars;
    if (!m_blocks.empty()) {
        Block &last = m_blocks.back();
        capacity = std::min(inFile ? largeFileBlockChars : largeBlockChars, last.capacity * 2);
        if (last.inFile()) {
            // Written pages leave the resident memory with the mapping. They go to the file soon, so they can
            // be dropped at once when memory is short; not the newest blocks, though: pages under write-back
            // are locked for a while, and the lines on screen are read from those.
            unmap(last);
            m_writeBackLater.emplace_back(last.fileOffset, last.fileBytes);
            if (m_writeBackLater.size() > size_t(blocksWrittenBackLater)) {
                m_file.startWriteBack(m_writeBackLater.front().first, m_writeBackLater.front().second);
                m_writeBackLater.erase(m_writeBackLater.begin());
            }
        } else if (last.capacity - last.used > last.capacity / 8) {
            // A long line ended the block early: give the unused tail back (glibc shrinks in place).
            if (void *shrunk = std::realloc(last.data, size_t(last.used) * sizeof(char16_t))) {
                last.data = static_cast<char16_t *>(shrunk);
                last.capacity = last.used;
            }
        }
    }
    capacity = std::max(capacity, length);
    if (!inFile || !addFileBlock(capacity))
        addHeapBlock(std::min(std::max(length, largeBlockChars), capacity));
    return m_blocks.back().data;
}

void TraceLineStore::mapForReading(const Block &block) const
{
    if (block.data) {
        // Mapped: the block written to (never in the list) or one read recently; that one moves up.
        if (m_readMapped.empty() || m_readMapped.front() == &block)
            return;
        const auto found = std::find(m_readMapped.begin(), m_readMapped.end(), &block);
        if (found != m_readMapped.end())
            std::rotate(m_readMapped.begin(), found, found + 1);
        return;
    }
    if (m_readMapped.size() >= size_t(mappedReadBlocks))
        unmap(*m_readMapped.back());
    void *data = m_file.map(block.fileOffset, block.fileBytes, nullptr);
    if (!data) {
        // Address space short: give back every other window and try once more.
        while (!m_readMapped.empty())
            unmap(*m_readMapped.back());
        data = m_file.map(block.fileOffset, block.fileBytes, nullptr);
        if (!data)
            throw std::bad_alloc();
    }
    block.data = static_cast<char16_t *>(data);
    m_readMapped.insert(m_readMapped.begin(), &block);
}

int TraceLineStore::styleIndexFor(const TraceLineStyle &style)
{
    if (!style.special)
        return 0;
    const quint64 key = styleKey(style);
    const auto found = m_styleLookup.constFind(key);
    if (found != m_styleLookup.cend())
        return found.value();
    if (m_styles.size() >= size_t(maxStyles))
        return 0;
    const auto index = quint8(m_styles.size());
    m_styles.push_back(style);
    m_styleLookup.insert(key, index);
    return index;
}

void TraceLineStore::append(QStringView text, const TraceLineStyle &style)
{
    const qsizetype length = text.size();
    if (length > 0) {
        char16_t *target = reserveInBlock(length);
        platform::copyShort(target, text.utf16(), size_t(length) * sizeof(char16_t));
        m_blocks.back().used += length;
    }
    m_lineStart.push_back(m_end);
    m_styleIndex.push_back(quint8(styleIndexFor(style)));
    m_end += quint64(length);
    m_maxLineLength = std::max(m_maxLineLength, length);
}

void TraceLineStore::dropFront(qsizetype count)
{
    count = std::clamp<qsizetype>(count, 0, size());
    if (count == 0)
        return;
    m_lineStart.dropFront(count);
    m_styleIndex.dropFront(count);
    // A block is free once the first line left starts behind its text; the last block takes the next lines.
    const quint64 firstStart = isEmpty() ? m_end : m_lineStart[0];
    while (m_blocks.size() > 1 && m_blocks.front().base + quint64(m_blocks.front().used) <= firstStart) {
        freeBlock(m_blocks.front(), true);
        m_blocks.pop_front();
    }
}

QStringView TraceLineStore::line(qsizetype i) const
{
    const quint64 start = m_lineStart[i];
    const auto length = qsizetype(lineEnd(i) - start);
    if (length == 0)
        return {};
    // A line never spans blocks: it lies in the last block that begins at or before its start.
    const auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), start,
                                        [](quint64 position, const Block &b) { return position < b.base; })
        - 1;
    if (block->inFile())
        mapForReading(*block);
    return QStringView(block->data + (start - block->base), length);
}

bool TraceLineStore::readRuns(qsizetype first, qsizetype last,
                              const std::function<bool(qsizetype, qsizetype, QStringView)> &visit) const
{
    last = std::min(last, size());
    if (m_blocks.empty())
        return first >= last || visit(first, last, {}); // empty lines only
    while (first < last) {
        const quint64 start = m_lineStart[first];
        const auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), start,
                                            [](quint64 position, const Block &b) { return position < b.base; })
            - 1;
        qsizetype runEnd = last;
        if (block + 1 != m_blocks.end()) {
            // The run ends at the first line that starts in a later block.
            const quint64 nextBase = (block + 1)->base;
            qsizetype low = first + 1;
            while (low < runEnd) {
                const qsizetype middle = low + (runEnd - low) / 2;
                if (m_lineStart[middle] < nextBase)
                    low = middle + 1;
                else
                    runEnd = middle;
            }
        }
        const auto length = qsizetype(lineEnd(runEnd - 1) - start);
        const char16_t *data = block->data;
        void *ownWindow = nullptr;
        if (length > 0 && !data) {
            ownWindow = m_file.map(block->fileOffset, block->fileBytes, nullptr);
            if (!ownWindow)
                throw std::bad_alloc();
            data = static_cast<const char16_t *>(ownWindow);
            // The whole window is read: its page table filled in one call costs less than a fault a page.
            platform::ScratchFile::populate(ownWindow, block->fileBytes);
        }
        const bool goOn =
            visit(first, runEnd, length > 0 ? QStringView(data + (start - block->base), length) : QStringView());
        if (ownWindow)
            platform::ScratchFile::unmap(ownWindow, block->fileBytes);
        if (!goOn)
            return false;
        first = runEnd;
    }
    return true;
}

qsizetype TraceLineStore::storageBytes() const
{
    qsizetype bytes = qsizetype(m_blocks.size() * sizeof(Block));
    for (const Block &block : m_blocks)
        bytes += block.capacity * qsizetype(sizeof(char16_t));
    return bytes + m_lineStart.bytes() + m_styleIndex.bytes();
}

qsizetype TraceLineStore::heapTextBytes() const
{
    qsizetype bytes = 0;
    for (const Block &block : m_blocks)
        if (!block.inFile())
            bytes += block.capacity * qsizetype(sizeof(char16_t));
    return bytes;
}
