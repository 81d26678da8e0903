// The message bus's frame reader: whatever a local peer writes to an endpoint's socket. A frame that is
// taken must encode back to the very bytes it came from.
#include "FuzzSupport.h"
#include "platform/MessageBus.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = zenqfuzz::bytesOf(data, size);
    for (const bool asAnswer : { false, true }) {
        QByteArray buffer = input;
        // Several frames may follow each other on one connection's buffer.
        for (int frames = 0; frames < 64; ++frames) {
            const QByteArray before = buffer;
            platform::FrameStatus status;
            QByteArray encoded;
            if (asAnswer) {
                platform::BusAnswer answer;
                status = platform::takeAnswerFrame(buffer, answer);
                if (status == platform::FrameStatus::Complete)
                    encoded = platform::encodeAnswerFrame(answer);
            } else {
                platform::BusMessage message;
                status = platform::takeMessageFrame(buffer, message);
                if (status == platform::FrameStatus::Complete)
                    encoded = platform::encodeMessageFrame(message);
            }
            if (status != platform::FrameStatus::Complete)
                break;
            if (!before.startsWith(encoded) || before.size() - encoded.size() != buffer.size())
                std::abort(); // a taken frame is exactly the bytes it was cut from
        }
    }
    return 0;
}
