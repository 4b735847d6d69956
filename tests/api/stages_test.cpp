// The encoders' two stages against one: the same bytes and the same outcome for every input, a
// failing sink or source included, and no thread left behind. The TwoStages tests run under
// ThreadSanitizer (the tsan preset).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/stage_thread.h"
#include "common/token_queue.h"
#include "format8/format8_test_support.h"
#include "lib/format_table.h"
#include "support/test_support.h"

namespace vornic::core {
namespace {

using test::Bytes;

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A source over bytes that fails once `failAt` bytes are delivered, and a sink that fails the
// write that would take it past `failAt` bytes.
struct Source {
    const Bytes* bytes;
    std::size_t pos = 0;
    std::size_t failAt = SIZE_MAX;
    static int read(void* self, void* buf, std::size_t n, std::size_t* got) {
        auto& s = *static_cast<Source*>(self);
        if (s.pos >= s.failAt) return 1;
        const std::size_t k = std::min({n, s.bytes->size() - s.pos, s.failAt - s.pos});
        if (k > 0) std::memcpy(buf, s.bytes->data() + s.pos, k);
        s.pos += k;
        *got = k;
        return 0;
    }
};

struct Sink {
    Bytes bytes;
    std::size_t failAt = SIZE_MAX;
    static int write(void* self, const void* buf, std::size_t n) {
        auto& s = *static_cast<Sink*>(self);
        if (s.bytes.size() + n > s.failAt) return 1;
        const auto* p = static_cast<const std::uint8_t*>(buf);
        s.bytes.insert(s.bytes.end(), p, p + n);
        return 0;
    }
};

struct Outcome {
    Status status;
    bool readFailed;
    Bytes bytes;
};

Outcome encodeWith(RunEncoder& encoder, const Bytes& input, std::size_t readFailAt = SIZE_MAX,
                   std::size_t writeFailAt = SIZE_MAX) {
    Source source{&input, 0, readFailAt};
    Sink sink{{}, writeFailAt};
    InputSource in = InputSource::callback(&Source::read, &source);
    OutputSink out = OutputSink::callback(&Sink::write, &sink);
    const Status status = encoder.encode(in, out);
    return {status, in.failed(), std::move(sink.bytes)};
}

void expectSame(const Outcome& two, const Outcome& one) {
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(two.readFailed, one.readFailed);
    EXPECT_TRUE(test::sameBytes(two.bytes, one.bytes));
}

struct Case {
    std::string name;
    Bytes input;
};

// Edge sizes, sizes around the queue's (a 6V token is one word of it, an 8V token up to five),
// and inputs that fill the tries and recycle their nodes within kilobytes.
std::vector<Case> cases() {
    constexpr std::size_t Q = TokenQueue::WORDS;
    std::vector<Case> c;
    c.push_back({"empty", {}});
    c.push_back({"one byte", {'x'}});
    c.push_back({"two bytes", {'x', 'y'}});
    for (const std::size_t n : {Q / 5, Q - 1, Q, Q + 1, 2 * Q + 7, 5 * Q + 3})
        c.push_back({"random " + std::to_string(n), test::randomBytes(test::Seed{7}, n)});
    for (const std::string_view kind : test::MADE_KINDS)
        c.push_back({std::string(kind), test::madeInput(kind, 150000, 3)});
    c.push_back({"words", test::wordText(5, 400000)});
    c.push_back({"narrow", test::narrowText(9, 300000)});
    c.push_back({"zeros", Bytes(300000, 0)});
    return c;
}

const FormatRow* const ROWS[] = {&FORMAT6, &FORMAT8};

TEST(TwoStages, SameBytesAsOneStage) {
    for (const FormatRow* row : ROWS) {
        auto one = row->makeEncoder();
        auto two = row->makeEncoder();
        two->setStages(2, 0);  // from the first token on
        auto later = row->makeEncoder();
        later->setStages(2);  // from TWO_STAGE_INPUT on
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(row->name) + " " + c.name);
            const Outcome want = encodeWith(*one, c.input);
            ASSERT_EQ(want.status, Status::Ok);
            expectSame(encodeWith(*two, c.input), want);
            expectSame(encodeWith(*later, c.input), want);
        }
    }
}

// A sink that fails, or a source that fails, while the second stage runs: the outcome and the
// bytes written are one stage's, no thread is left, and the context codes the next input right.
TEST(TwoStages, FailuresEndBothStages) {
    const Bytes input = test::wordText(11, 600000);
    const Bytes next = test::madeInput("runs-in-text", 100000, 1);
    struct Failure {
        const char* name;
        std::size_t readFailAt, writeFailAt;
    };
    const Failure failures[] = {
        {"write fails at once", SIZE_MAX, 0},
        {"write fails mid-run", SIZE_MAX, 3 * ByteWriter::BLOCK_SIZE + 1},
        {"read fails mid-run", 250000, SIZE_MAX},
        {"read fails at its first block", 0, SIZE_MAX},
    };
    for (const FormatRow* row : ROWS) {
        auto one = row->makeEncoder();
        auto two = row->makeEncoder();
        two->setStages(2, 0);
        // Counted after a run of two stages: a sanitizer's runtime starts a thread of its own
        // at the first thread.
        encodeWith(*two, next);
        const std::size_t threads = threadCount();
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(row->name) + " " + f.name);
            const Outcome want = encodeWith(*one, input, f.readFailAt, f.writeFailAt);
            EXPECT_TRUE(want.status != Status::Ok || want.readFailed);
            expectSame(encodeWith(*two, input, f.readFailAt, f.writeFailAt), want);
            EXPECT_EQ(threadCount(), threads);
            expectSame(encodeWith(*two, next), encodeWith(*one, next));
        }
    }
}

// A run that the model stops (a spent dictionary) writes in two stages what it writes in one.
TEST(TwoStages, ModelStopWritesWhatOneStageWrites) {
    const Bytes input = test::narrowText(41, 60000);
    auto spend = [](v8::Model& m) {
        for (std::int32_t c = 0; c < v8::AuxDictionary::CELLS; ++c)
            m.aux.setCell(c, c % 2 == 1 ? v8::AuxDictionary::FREE_CELL : 0);
        m.aux.setWritePos(0);
    };
    TokenQueue queue;
    Outcome got[2];
    for (int stages = 1; stages <= 2; ++stages) {
        Sink sink;
        InputSource in = InputSource::memory(input);
        OutputSink out = OutputSink::callback(&Sink::write, &sink);
        auto encoder = std::make_unique<v8::Encoder>(in, out);
        spend(encoder->model());
        const Status s = stages == 1 ? encoder->run() : encoder->run(queue, 0);
        got[stages - 1] = {s, false, std::move(sink.bytes)};
    }
    EXPECT_EQ(got[0].status, Status::AuxSpent);
    expectSame(got[1], got[0]);
}

// Every corpus file, with the default threshold: the two stages' ordinary use.
TEST(TwoStagesCorpus, SameBytesAsOneStage) {
    if (test::corpusMissing()) GTEST_SKIP() << "no corpus";
    for (const FormatRow* row : ROWS) {
        auto one = row->makeEncoder();
        auto two = row->makeEncoder();
        two->setStages(2);
        for (const auto& path : test::corpusFiles()) {
            SCOPED_TRACE(std::string(row->name) + " " + path.filename().string());
            const Bytes input = test::readFile(path);
            expectSame(encodeWith(*two, input), encodeWith(*one, input));
        }
    }
}

}  // namespace
}  // namespace vornic::core
