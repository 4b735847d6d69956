#include "format8/encoder8.h"

#include <memory>

#include "common/stage_thread.h"
#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/node_recycling.h"

namespace vornic::core::v8 {

// The step functions are inline, nextPhrase forcibly: they belong in the run's loop, and as
// calls they cost the encoder a quarter more instructions.

// Tries to extend the phrase, whose final node is (base, slot), by y: along an ordinary child
// with byte y, or along a holder with byte y whose whole string follows in the input.
inline Encoder::Extension Encoder::extendMatch(std::uint8_t y, std::uint16_t base,
                                               std::uint8_t& slot) {
    NodePool& pool = model_.pool;
    const PoolNode* const range = &pool[base];
    std::uint8_t d;
    std::uint8_t before = NO_SLOT;
    if (extLen_ > 0) {
        const std::int32_t link = range[slot].link;
        d = link <= NO_SLOT ? static_cast<std::uint8_t>(link) : NO_SLOT;
    } else {
        d = roots_.firstWith(slot, y);  // the list walk would skip the smaller bytes
    }
    while (d != NO_SLOT) {
        const PoolNode& q = range[d];
        if (y > q.byteValue) {
            before = d;
            d = q.rightSlot;
            continue;
        }
        if (y < q.byteValue) break;  // children are in byte order
        if (!q.isHolder()) {
            slot = d;
            return BY_NODE;
        }
        if (matchString(q, y)) {
            slot = d;
            return BY_STRING;
        }
        // Among equal bytes holders come first and at most one ordinary node is last, so only
        // a later sibling can still match.
        before = d;
        d = q.rightSlot;
    }
    place_ = before;  // meaningful for a slot node only: a root's walk starts at byte y
    return NONE;
}

// Reads ahead to compare the input with the holder's string. On a full match extLen_ grows by
// the holder's byte and string. Every byte read after the phrase is returned to the reader, so
// the next reads deliver it again; this holds also when the input ends inside the string.
inline bool Encoder::matchString(const PoolNode& holder, std::uint8_t y) {
    const AuxDictionary& aux = model_.aux;
    int k = extLen_ + 1;
    phraseBuf_[static_cast<std::size_t>(k)] = y;
    std::int32_t f = holder.link - HOLDER_LINK;
    bool lastWasData = true;
    for (;;) {
        const std::uint8_t z = reader_.readByte();
        if (reader_.exhausted()) {
            lastWasData = false;  // z is no input byte and is not stored
            break;
        }
        phraseBuf_[static_cast<std::size_t>(++k)] = z;
        if (z != aux.cell(f)) break;
        f = aux.advance(f);
    }
    const bool full = aux.cell(f) == AuxDictionary::END_CELL;
    ++model_.stats.stringTries;
    if (full) ++model_.stats.stringMatches;
    int from = extLen_ + 2;  // a failed match keeps y for the caller
    if (full) {
        extLen_ = lastWasData ? k - 1 : k;
        from = extLen_ + 1;
    }
    // stepBack returns the last byte read (or undoes a read that met the end); the rest go in
    // front of it, the latest first.
    reader_.stepBack();
    for (int j = lastWasData ? k - 1 : k; j >= from; --j)
        reader_.pushBack(phraseBuf_[static_cast<std::size_t>(j)]);
    return full;
}

template <class Emit>
[[gnu::always_inline]] inline Status Encoder::nextPhrase(Emit&& emit) {
    NodePool& pool = model_.pool;
    std::uint16_t curBase = slotBase(phraseBuf_[0]);
    std::uint8_t curSlot = phraseBuf_[0];  // the root while extLen_ is 0
    std::uint8_t lookahead;
    for (;;) {
        lookahead = reader_.readByte();
        if (reader_.exhausted()) break;
        const Extension r = extendMatch(lookahead, curBase, curSlot);
        if (r == NONE) break;
        if (r == BY_NODE) phraseBuf_[static_cast<std::size_t>(++extLen_)] = lookahead;
    }
    const std::uint8_t head = phraseBuf_[0];
    const bool extended = extLen_ > 0;
    const bool last = reader_.exhausted();

    if (!firstPhrase_) {
        excluded_.collectExcluded(pool, static_cast<std::uint16_t>(prevBase_ + prevSlot_));
        excluded_.keep(head);
    }
    emit(Token{head, curSlot, listContext_, extended, firstPhrase_, last}, excluded_);

    // The last phrase teaches the model nothing.
    if (last) return Status::Ok;

    firstPhrase_ = false;
    listContext_ = phraseBuf_[static_cast<std::size_t>(extLen_)];
    prevBase_ = extended ? curBase : 0;
    prevSlot_ = curSlot;

    // Learn the phrase followed by the next head byte.
    const auto finalNode = static_cast<std::uint16_t>(prevBase_ + prevSlot_);
    PoolNode& fin = pool[finalNode];
    if (!fin.isHolder()) {
        const std::uint8_t reserved = pool.takeSlot(head);
        bool swept = false;
        if (pool.freeHead(head) == NO_SLOT) {
            swept = true;
            const Status st = recycleRange(model_, head, curSlot, reserved, extended);
            if (st != Status::Ok) return st;
            roots_.rebuild(pool, head);
        }
        if (pool.freeHead(head) == NO_SLOT) {
            pool.giveBack(head, reserved);
        } else if (extended && !swept) {
            pool.linkAfter(finalNode, head, reserved, lookahead, place_);
        } else if (extended) {
            pool.insertSorted(finalNode, head, reserved, lookahead);
        } else {
            pool.linkAfter(finalNode, head, reserved, lookahead,
                           roots_.placeFor(pool, head, lookahead));
            roots_.noteLinked(head, lookahead, reserved);
        }
    } else if (fin.hits != 255) {
        ++fin.hits;
    }
    // The byte that ended this phrase begins the next.
    extLen_ = 0;
    phraseBuf_[0] = lookahead;
    return Status::Ok;
}

[[gnu::always_inline]] inline void Encoder::codeToken(const Token& token,
                                                      const ExclusionSet& excluded) {
    RecencyLists& lists = model_.lists;
    // The first phrase's rank code is 1 and names no entry.
    Rank rank{false, 1};
    if (!token.first) rank = lists.rankOfHead(token.context, excluded, token.head, token.extended);
    putRank(bits_, rank.value);
    if (!rank.listHit) model_.huffman.encode(bits_, token.head + 1);
    if (token.extended) bits_.putByte(token.slot);
    if (token.last) return;
    if (token.first) {
        model_.huffman.update(token.head + 1);
        return;
    }
    if (token.extended) lists.noteHead(token.context, token.head);
    if (!rank.listHit) {
        lists.raiseEscape(token.context, token.extended);
        model_.huffman.update(token.head + 1);
    }
}

// What nextPhrase does with a token: codes it at once, or sends it to the second stage. Both
// inlined into their loops, as the coding was before there were two stages.
struct Encoder::CodeHere {
    Encoder& encoder;
    [[gnu::always_inline]] void operator()(const Token& token, const ExclusionSet& excluded) const {
        encoder.codeToken(token, excluded);
    }
};

[[gnu::noinline]] Status Encoder::steps(std::uint64_t n) {
    for (; n > 0 && more(); --n) {
        const Status st = nextPhrase(CodeHere{*this});
        if (st != Status::Ok) return st;
        if (writer_.failed()) return writer_.status();
    }
    return Status::Ok;
}

Status Encoder::run() {
    start();
    if (const Status s = steps(UINT64_MAX); s != Status::Ok) return s;
    finish();
    return writer_.status();
}

// A token in one queue word: the head in bits 0-7, the slot in 8-15, the context in 16-23, the
// flags, the number of excluded bytes in 28-31 when at most ExclusionSet::FEW and those bytes in
// 32-63; more are sent as a set in the four words that follow. Most ranks exclude a few bytes
// or none, and the words cross between cores: they are kept few.
namespace {

constexpr unsigned EXTENDED = 1u << 24, FIRST = 1u << 25, LAST = 1u << 26, EXCLUDES = 1u << 27;
constexpr unsigned FEW_SHIFT = 28;
static_assert(ExclusionSet::FEW < 16);

}  // namespace

struct Encoder::SendOn {
    TokenQueue::Producer& producer;
    [[gnu::always_inline]] void operator()(const Token& token, const ExclusionSet& excluded) const {
        std::uint32_t few = 0;
        ByteSet set;
        const unsigned n = token.first ? 0 : excluded.bytes(few, set);
        const bool many = n > ExclusionSet::FEW;
        producer.put(TokenQueue::Word{token.head} | TokenQueue::Word{token.slot} << 8 |
                     TokenQueue::Word{token.context} << 16 | (token.extended ? EXTENDED : 0) |
                     (token.first ? FIRST : 0) | (token.last ? LAST : 0) |
                     (many ? EXCLUDES : n << FEW_SHIFT) | TokenQueue::Word{few} << 32);
        if (many) {
            for (std::size_t k = 0; k < 4; ++k)
                producer.put(set.word(k));
        }
    }
};

bool Encoder::parse(TokenQueue::Producer& producer, Status& status) {
    const SendOn send{producer};
    while (more()) {
        if (!producer.room()) return false;
        status = nextPhrase(send);
        if (status != Status::Ok) return false;
    }
    return true;
}

void Encoder::code(TokenQueue::Consumer& consumer) {
    ExclusionSet excluded;
    while (consumer.more()) {
        const TokenQueue::Word w = consumer.take();
        const Token token{static_cast<std::uint8_t>(w),
                          static_cast<std::uint8_t>(w >> 8),
                          static_cast<std::uint8_t>(w >> 16),
                          (w & EXTENDED) != 0,
                          (w & FIRST) != 0,
                          (w & LAST) != 0};
        std::array<std::uint64_t, 4> words{};
        if ((w & EXCLUDES) != 0) {
            for (auto& word : words)
                word = consumer.take();
            excluded.assign(words);
        } else if (const auto n = static_cast<unsigned>(w >> FEW_SHIFT) & 15u; n != 0) {
            for (unsigned i = 0; i < n; ++i) {
                const auto b = static_cast<std::uint8_t>(w >> (32 + 8 * i));
                words[b >> 6] |= std::uint64_t{1} << (b & 63);
            }
            excluded.assign(words);
        } else {
            excluded.clear();
        }
        codeToken(token, excluded);
        if (writer_.failed()) {
            consumer.cancel();
            return;
        }
    }
    if (consumer.closed()) bits_.finish();
}

Status Encoder::run(TokenQueue& queue, std::uint64_t after) {
    start();
    // One stage until the input has shown it is worth a thread.
    while (more() && reader_.position() < after) {
        if (const Status s = steps(TOKENS_BETWEEN_LOOKS); s != Status::Ok) return s;
    }
    if (more()) {
        Status status = Status::Ok;
        if (runStages(
                queue, [this, &status](TokenQueue::Producer& p) { return parse(p, status); },
                [this](TokenQueue::Consumer& c) { code(c); })) {
            return status != Status::Ok ? status : writer_.status();
        }
    }
    if (const Status s = steps(UINT64_MAX); s != Status::Ok) return s;
    finish();
    return writer_.status();
}

Status encode(InputSource& in, OutputSink& out) {
    return EncoderContext().encode(in, out);
}

}  // namespace vornic::core::v8

template class vornic::core::EncoderContextOf<vornic::core::v8::Encoder>;
