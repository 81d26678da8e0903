// Decoding and cutting a hand-over batch: the bytes any framework program (or another user) leaves in a
// hand-over file, through the loader's encoding detection into the trace processor, its console
// commands, the memory table and the trace files.
//
// Input: one option byte (bits 0-1 the framework's trace format, bit 2 commands allowed, bit 3 shorten,
// bit 4 elapsed time, bit 5 ignore empty lines, bit 6 memory info, bit 7 Escape pressed), then the
// file's bytes.
#include "FuzzSupport.h"
#include "console/MemoryTable.h"
#include "console/TraceDisplay.h"
#include "console/TraceFileWriter.h"
#include "console/TraceHandOverReader.h"
#include "console/TraceOptions.h"
#include "console/TraceProcessor.h"
#include "framework/ZenqTextEncoding.h"

namespace {

class NullDisplay final : public TraceDisplaySink
{
public:
    void appendTraceLine(const QString &text, const TraceLineStyle &) override { shown += text.size(); }
    qsizetype shown = 0;
};

class NullHost final : public TraceProcessorHost
{
public:
    void processPendingMessages() override {}
    bool escapePressed() override { return escape; }
    void showError(const QString &) override {}
    bool escape = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const QByteArray bytes = zenqfuzz::bytesOf(data + 1, size - 1);

    TraceOptions options;
    options.escape = flags & 0x80;
    options.shorten = flags & 0x08;
    options.elapsedTime = flags & 0x10;
    options.ignoreEmptyLines = flags & 0x20;
    options.memoryInfoEnabled = options.memoryInfoChecked = flags & 0x40;

    int encoding = -1;
    const QString text = ZenqDecodeText(bytes, TraceHandOverReader::loaderOptions(flags & 0x03), &encoding);

    NullDisplay display;
    NullHost host;
    host.escape = options.escape;
    TraceFileWriter traceFiles;
    TraceProcessor processor(options, host, display, traceFiles);
    MemoryTable memoryTable(options, [](const QString &) {});
    processor.setMemoryTable(&memoryTable);
    processor.setTraceFileEncoding(encoding);
    processor.SplitTraceBatch(text, TraceLocationApplications, flags & 0x04);
    // Nothing may pile up between inputs.
    traceFiles.deleteTraceFiles();
    return 0;
}
