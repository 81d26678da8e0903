#pragma once
// Every line of the trace display, kept compactly: UTF-16 text packed into large blocks, one 64-bit
// offset and one style index per line, and a table of the distinct styles. Lines are appended at the end
// and dropped from the front. The text blocks are windows of a private temporary file, mapped only while
// written or read, so the text stays out of the heap and out of the resident memory: the kernel writes it
// to the file and pages it in again when a line is read. When the file cannot be made or grow, the text
// goes on the heap from then on, and the store says so once (takeProblem). Only the line index and the
// style indices stay on the heap.
// Not thread-safe; the trace view owns it on the UI thread.
#include "TraceDisplay.h"
#include "platform/ScratchFile.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TraceLineStore
{
public:
    // Text blocks grow from the small to the large size, so a short session holds little memory; a
    // line longer than a block gets a block of its own.
    static constexpr qsizetype smallBlockChars = 16 * 1024;
    static constexpr qsizetype largeBlockChars = 512 * 1024; // 1 MiB
    // Blocks in the temporary file grow up to this size: large windows keep the mappings few.
    static constexpr qsizetype largeFileBlockChars = 2 * 1024 * 1024; // 4 MiB
    // Full file blocks kept mapped for reading (the ones read last); the rest are unmapped.
    static constexpr int mappedReadBlocks = 4;
    // Distinct styles the per-line index can name; further new styles are kept as ordinary lines.
    static constexpr int maxStyles = 256;

    // Text in a temporary file in `directory`; empty: in defaultDirectory().
    explicit TraceLineStore(const QString &directory = {});
    ~TraceLineStore();
    TraceLineStore(const TraceLineStore &) = delete;
    TraceLineStore &operator=(const TraceLineStore &) = delete;

    // The user's private cache directory, else the runtime directory (created 0700); empty when
    // neither can be made.
    static QString defaultDirectory();

    // Appends a line in amortised O(1): one copy of the text, no per-line allocation.
    void append(QStringView text, const TraceLineStyle &style);
    // Drops the first `count` lines (all when more); the others move up by `count`. Blocks and index
    // pages whose lines are all dropped are freed.
    void dropFront(qsizetype count);
    // Frees every line and block; the style table starts again with the ordinary style alone.
    void clear();

    qsizetype size() const { return m_lineStart.size(); }
    bool isEmpty() const { return size() == 0; }
    // The text of line i (0 <= i < size()); valid until the store changes or lines of more than
    // mappedReadBlocks - 1 other blocks are read (their windows may replace its own).
    QStringView line(qsizetype i) const;
    qsizetype lineLength(qsizetype i) const { return qsizetype(lineEnd(i) - m_lineStart[i]); }
    // Reads lines [first, last) in runs of lines that lie in one block: visit(runFirst, runEnd, text) gets
    // their text back to back (lineLength() tells where each ends); visit returns false to stop. Maps its
    // own windows and changes nothing, so several threads may read at once while the store is not changed
    // and line() is not called. False when stopped.
    bool readRuns(qsizetype first, qsizetype last,
                  const std::function<bool(qsizetype, qsizetype, QStringView)> &visit) const;
    // Index into the style table; 0 is the ordinary style.
    int styleIndex(qsizetype i) const { return m_styleIndex[i]; }
    const TraceLineStyle &style(int styleIndex) const { return m_styles[size_t(styleIndex)]; }
    int styleCount() const { return int(m_styles.size()); }

    // Longest line appended since the last clear(), in UTF-16 code units.
    qsizetype maxLineLength() const { return m_maxLineLength; }
    // Sum of the lengths of the lines held, in UTF-16 code units.
    quint64 textLength() const { return m_end - (isEmpty() ? m_end : m_lineStart[0]); }
    // Bytes allocated for the text blocks (file and heap), the offset index and the style indices.
    qsizetype storageBytes() const;
    // Bytes of text blocks on the heap (after the temporary file failed).
    qsizetype heapTextBytes() const;

    // Whether new text goes to the temporary file (until it fails, and again after clear()).
    bool textInFile() const { return !m_fileFailed; }
    bool hasProblem() const { return !m_problem.isEmpty(); }
    // The message for the user when the temporary file failed; given once per store.
    QString takeProblem() { return std::exchange(m_problem, QString()); }

private:
    struct Block
    {
        mutable char16_t *data = nullptr; // null: a file block not mapped now
        qsizetype capacity = 0;
        qsizetype used = 0;
        quint64 base = 0;       // position of data[0] in the sequence of all text
        qint64 fileOffset = -1; // -1: a heap block
        qint64 fileBytes = 0;
        bool inFile() const { return fileOffset >= 0; }
    };

    // A growable array in fixed pages: appending never moves what is stored, so a long session has
    // no large copy (and no stall) when the index grows; dropping from the front frees whole pages.
    template <typename T>
    class PagedArray
    {
    public:
        static constexpr qsizetype pageSize = 64 * 1024;
        void push_back(T value)
        {
            const qsizetype at = m_first + m_size;
            if (at == qsizetype(m_pages.size()) * pageSize)
                m_pages.push_back(std::make_unique_for_overwrite<T[]>(pageSize));
            m_pages[size_t(at / pageSize)][size_t(at % pageSize)] = value;
            ++m_size;
        }
        T operator[](qsizetype i) const
        {
            const qsizetype at = m_first + i;
            return m_pages[size_t(at / pageSize)][size_t(at % pageSize)];
        }
        qsizetype size() const { return m_size; }
        void dropFront(qsizetype count)
        {
            m_first += count;
            m_size -= count;
            while (m_first >= pageSize) {
                m_pages.pop_front();
                m_first -= pageSize;
            }
        }
        void clear()
        {
            m_pages.clear();
            m_pages.shrink_to_fit();
            m_first = 0;
            m_size = 0;
        }
        qsizetype bytes() const
        {
            return qsizetype(m_pages.size()) * (pageSize * qsizetype(sizeof(T)) + qsizetype(sizeof(m_pages[0])));
        }

    private:
        std::deque<std::unique_ptr<T[]>> m_pages;
        qsizetype m_first = 0; // dropped entries in the first page
        qsizetype m_size = 0;
    };

    quint64 lineEnd(qsizetype i) const { return i + 1 < size() ? m_lineStart[i + 1] : m_end; }
    char16_t *reserveInBlock(qsizetype length);
    bool addFileBlock(qsizetype capacity);
    void addHeapBlock(qsizetype capacity);
    void fileFailed(const QString &reason);
    void mapForReading(const Block &block) const;
    void unmap(const Block &block) const;
    void freeBlock(Block &block, bool giveSpaceBack);
    int styleIndexFor(const TraceLineStyle &style);

    // deque: blocks keep their addresses while others come and go (the read list points at them).
    std::deque<Block> m_blocks;
    PagedArray<quint64> m_lineStart; // position of each line's first character
    PagedArray<quint8> m_styleIndex;
    quint64 m_end = 0; // position behind the last character
    qsizetype m_maxLineLength = 0;
    std::vector<TraceLineStyle> m_styles;
    QHash<quint64, quint8> m_styleLookup;

    QString m_directory; // empty: defaultDirectory(), looked up when the file is first needed
    platform::ScratchFile m_file;
    bool m_fileFailed = false;
    bool m_problemGiven = false;
    QString m_problem;
    mutable std::vector<const Block *> m_readMapped; // most recently read first
    static constexpr int blocksWrittenBackLater = 2;
    std::vector<std::pair<qint64, qint64>> m_writeBackLater; // file offset and size of the newest full blocks
};
