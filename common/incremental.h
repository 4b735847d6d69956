// Incremental coding, the shape of the library's *_next calls: the caller's input is fed to a
// coder built in the context's memory, one step at a time, and what the steps write is handed
// out as the caller's room allows. Between calls every byte in flight is kept in the coder
// itself: undelivered input in its byte reader, output in its writer or window. Nothing is
// allocated here.
//
// A coder reads from its InputSource only through its byte reader, whose refills are the only
// moments a source with nothing left could look like the end of the input. So a step runs only
// when the input it may read is in hand (the encoder knows how much; the decoder knows the
// longest token), or when no more input will come; a decoder token on less than that is tried and
// undone if it needed more. Output is taken from the coder before a step could overflow its
// store. The coders' state between two steps is the state their one-run loops have between two
// iterations, so any way of cutting the buffers gives the one-run bytes and outcome.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_io.h"
#include "common/run_memory.h"
#include "common/status.h"

namespace vornic::core {

// The caller's buffers of one call; the positions advance.
struct CallBuffers {
    const std::uint8_t* in;
    std::size_t inSize;
    std::size_t inPos;
    std::uint8_t* out;
    std::size_t outSize;
    std::size_t outPos;

    std::span<const std::uint8_t> input() const { return {in + inPos, inSize - inPos}; }
    std::size_t room() const { return outSize - outPos; }
};

// What a call came to: pending (the file goes on; call again with more input or more room), or
// the end of the file with its status.
struct Advance {
    bool pending;
    Status status;
};

// Decoder needs: steps(n) (n tokens; false once the run ends: the length restored, or status()
// says why not), resume() (clears the stop of a token tried on too little input), holdOutput(),
// stepsBeforeTake() (tokens whose output fits its store now), heldOutput(), takeOutput(),
// consumed(), bits() (its BitReader) and MAX_TOKEN_BITS (the longest token, in bits).
template <class Decoder>
class IncrementalDecoder {
  public:
    // A new file whose stream comes next; it restores `length` bytes.
    void begin(RunMemory<Decoder>& memory, std::int32_t length) {
        source_ = InputSource::fed();
        sink_ = OutputSink::buffer(nullptr, 0);
        ended_ = false;
        needMore_ = false;
        consumed_ = 0;
        decoder_ = nullptr;
        running_ = length > 0;  // nothing to restore, nothing to read
        status_ = Status::Ok;
        if (!running_) return;
        decoder_ = &memory.build(source_, sink_, length);
        decoder_->holdOutput();
    }

    // inputEnded: no byte follows b's input (sticky).
    Advance next(CallBuffers& b, bool inputEnded) {
        source_.feed(b.input());
        if (inputEnded && !ended_) {
            ended_ = true;
            source_.endFeed(true);
        }
        const Advance advance = run(b);
        b.inPos += source_.fedTaken();
        return advance;
    }

    // Stream bytes the file took, up to the byte of its last bit; meaningful once it is done.
    std::uint64_t consumed() const { return consumed_; }

  private:
    Advance run(CallBuffers& b) {
        for (;;) {
            if (decoder_ != nullptr) b.outPos += decoder_->takeOutput(b.out + b.outPos, b.room());
            if (!running_) {
                // What was restored before the end or the fault is handed out first.
                if (decoder_ != nullptr && decoder_->heldOutput() > 0) return {true, Status::Ok};
                return {false, status_};
            }
            // Tokens run only while the caller has room: output held back stays one batch's at
            // most, instead of piling up in the store for calls with little room to move again.
            if (b.room() == 0) return pendingOutput();
            const std::size_t steps = decoder_->stepsBeforeTake();
            assert(steps > 0);  // the room left means the store was emptied
            auto& bits = decoder_->bits();
            auto& reader = bits.byteReader();
            const std::uint64_t have =
                bits.available() + 8 * (std::uint64_t{reader.buffered()} + source_.fedLeft());
            if (ended_ || have >= Decoder::MAX_TOKEN_BITS) {
                // Every token of this batch finds its bits in hand, however long it is.
                std::uint64_t n = ended_ ? steps : have / Decoder::MAX_TOKEN_BITS;
                if (n > steps) n = steps;
                if (!decoder_->steps(n)) stop();
                needMore_ = false;
                continue;
            }
            // Less than the longest token: the token is tried on what there is, all of it in the
            // reader's block, where a refill finds nothing and can be undone.
            if (source_.fedLeft() > 0) reader.refillKeeping();
            const auto mark = bits.mark();
            if (decoder_->steps(1)) {
                needMore_ = false;
                continue;
            }
            if (!reader.drained()) {
                needMore_ = false;
                stop();
                continue;
            }
            bits.restore(mark);
            decoder_->resume();
            // Every byte in hand belongs to that token: it needs a bit beyond them.
            needMore_ = true;
            return {true, Status::Ok};
        }
    }

    // The length is restored or the stream stopped the run.
    void stop() {
        running_ = false;
        status_ = decoder_->status();
        if (status_ != Status::Ok) return;
        // Bytes taken past the file's last bit go back: they are the caller's trailing data.
        consumed_ = decoder_->consumed();
        giveBackExcess();
    }

    // Out of room. Input taken past the bits consumed goes back, so that none is held across the
    // call that the file might turn out not to need.
    Advance pendingOutput() {
        if (!needMore_) decoder_->bits().giveBack();
        return {true, Status::Ok};
    }

    void giveBackExcess() {
        source_.giveBack(static_cast<std::size_t>(source_.delivered() - consumed_));
    }

    InputSource source_ = InputSource::fed();
    OutputSink sink_ = OutputSink::buffer(nullptr, 0);
    Decoder* decoder_ = nullptr;
    std::uint64_t consumed_ = 0;
    Status status_ = Status::Ok;
    bool running_ = false;
    bool ended_ = false;
    // The latest token tried needed more than the bytes in hand, which are all its own.
    bool needMore_ = false;
};

// Encoder needs: start() (reads the first bytes; false for an empty input, which has no stream),
// more() (another phrase is due), steps(n) (n phrases), finish() (the last token and padding),
// lookahead() (input bytes past its reader's position the next start() or step may read),
// reader(), writer(), MAX_STEP_INPUT (the most a step moves the input on) and MAX_STEP_OUTPUT
// (the most bytes any of them writes).
template <class Encoder>
class IncrementalEncoder {
  public:
    // A new file of `length` bytes; `header` is handed out before the stream.
    void begin(RunMemory<Encoder>& memory, std::uint64_t length,
               std::span<const std::uint8_t> header) {
        source_ = InputSource::fed();
        sink_ = OutputSink::buffer(nullptr, 0);
        encoder_ = &memory.build(source_, sink_);
        ByteWriter& writer = encoder_->writer();
        writer.hold();
        writer.writeBytes(header.data(), header.size());
        remaining_ = length;
        phase_ = Phase::Start;
        status_ = Status::Ok;
        allInHand_ = false;
    }

    // Announced bytes not taken yet; the caller offers no more than these.
    std::uint64_t remaining() const { return remaining_; }

    Advance next(CallBuffers& b) {
        const std::span<const std::uint8_t> input = b.input();
        assert(input.size() <= remaining_);
        source_.feed(input);
        // With every announced byte in hand the coder may read to the end.
        allInHand_ = input.size() == remaining_;
        source_.endFeed(allInHand_);
        const Advance advance = run(b);
        const std::size_t taken = source_.fedTaken();
        remaining_ -= taken;
        b.inPos += taken;
        return advance;
    }

  private:
    enum class Phase : std::uint8_t { Start, Steps, Done };

    Advance run(CallBuffers& b) {
        ByteWriter& writer = encoder_->writer();
        for (;;) {
            b.outPos += writer.take(b.out + b.outPos, b.room());
            if (phase_ == Phase::Done) {
                if (writer.held() > 0) return {true, Status::Ok};
                return {false, status_};
            }
            // Steps run only while the caller has room, as in the decoder.
            if (b.room() == 0) return {true, Status::Ok};
            const bool roomy = writer.makeRoom(Encoder::MAX_STEP_OUTPUT);
            assert(roomy);  // the room left means the writer was emptied
            (void)roomy;
            auto& reader = encoder_->reader();
            const std::size_t have = reader.buffered() + source_.fedLeft();
            const std::size_t need = encoder_->lookahead();
            if (!allInHand_ && need > have) {
                // The rest of the input goes into the reader's block, so that the caller need not
                // keep it.
                if (source_.fedLeft() > 0) reader.refillKeeping();
                return {true, Status::Ok};
            }
            if (phase_ == Phase::Start) {
                phase_ = encoder_->start() ? Phase::Steps : Phase::Done;
            } else if (!encoder_->more()) {
                encoder_->finish();
                phase_ = Phase::Done;
            } else {
                // Each step moves the input on by at most MAX_STEP_INPUT bytes, so the next one
                // needs at most that many more; each writes at most MAX_STEP_OUTPUT.
                std::size_t n = writer.room() / Encoder::MAX_STEP_OUTPUT;
                if (!allInHand_) n = std::min(n, 1 + (have - need) / Encoder::MAX_STEP_INPUT);
                if (const Status s = encoder_->steps(n); s != Status::Ok) {
                    status_ = s;
                    return {false, s};
                }
            }
        }
    }

    InputSource source_ = InputSource::fed();
    OutputSink sink_ = OutputSink::buffer(nullptr, 0);
    Encoder* encoder_ = nullptr;
    std::uint64_t remaining_ = 0;  // announced bytes not taken from a caller's buffer yet
    Phase phase_ = Phase::Done;
    Status status_ = Status::Ok;
    bool allInHand_ = false;  // the latest call's input ends the announced length
};

}  // namespace vornic::core
