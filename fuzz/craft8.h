// 8V streams written phrase by phrase as the caller chooses them, rather than by the greedy
// parse: the decoder takes any sequence of phrases that name a root or a node in use, so a chosen
// sequence can drive its model into states that the encoder reaches only with inputs of many
// megabytes (a dictionary that has lapped its ring, or one with no room left). The writer keeps
// its own copy of the model and makes the decoder's changes in the decoder's order, so it knows
// every slot number the next phrase may name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/container.h"
#include "common/slot_ranges.h"
#include "common/status.h"
#include "format8/model8.h"
#include "format8/node_recycling.h"
#include "format8/recency_list.h"

namespace vornic::fuzz {

class Craft8 {
  public:
    using Bytes = std::vector<std::uint8_t>;

    Craft8() : model_(std::make_unique<core::v8::Model>()) {}

    // A one-byte phrase. The first phrase of a stream is always one.
    core::Status single(std::uint8_t head) { return phrase(head, 0, true); }
    // The phrase of slot `slot` of head's range: a node in use, or the node still pending from
    // the previous phrase (which then spells the previous phrase followed by head).
    core::Status node(std::uint8_t head, std::uint8_t slot) { return phrase(head, slot, false); }

    // The bits of a group the decoder rejects (or stops at): written, the model left as it is.
    void writeOnly(std::uint8_t head, std::uint8_t slot) { write(head, slot, false); }

    const core::v8::Model& model() const { return *model_; }
    // Whether a node for the previous phrase is pending, and its slot in prevHead()'s range.
    bool pending() const { return pending_; }
    std::uint8_t reservedSlot() const { return reservedSlot_; }
    std::uint8_t prevHead() const { return prevHead_; }
    // The slot of the previous phrase's final node (the head byte itself for one byte).
    std::uint8_t prevSlot() const { return prevSlot_; }
    std::uint64_t restored() const { return restored_; }
    std::size_t phrases() const { return phrases_; }

    // The whole file: the header announcing `length` bytes, then every group written so far.
    // Ends the stream: nothing may be written after it.
    Bytes finish(std::int32_t length) {
        bits_.finish();
        Bytes file(core::HEADER_SIZE);
        const auto header = core::makeHeader({'8', 'V'}, length);
        std::copy(header.begin(), header.end(), file.begin());
        file.insert(file.end(), stream_.begin(), stream_.end());
        return file;
    }

  private:
    // The phrase of node n: its path from the root, then a holder's string.
    Bytes spell(std::uint16_t n) const {
        const core::v8::NodePool& pool = model_->pool;
        Bytes path;
        for (std::uint16_t at = n;; at = pool[at].parentIndex) {
            path.insert(path.begin(), pool[at].byteValue);
            if (pool[at].parentIndex == at) break;
        }
        if (pool[n].isHolder()) {
            std::uint8_t string[core::v8::AuxDictionary::MAX_STRING];
            const int k = model_->aux.copyString(pool[n], string);
            path.insert(path.end(), string, string + k);
        }
        return path;
    }

    // The rank code and fields of a group; returns whether the rank named the head itself.
    bool write(std::uint8_t head, std::uint8_t slot, bool single) {
        using namespace core::v8;
        if (phrases_ == 0) {
            putRank(bits_, 1);  // names nothing
            model_->huffman.encode(bits_, head + 1);
            return false;
        }
        ExclusionSet excluded;
        excluded.collectExcluded(model_->pool, static_cast<std::uint16_t>(prevBase_ + prevSlot_));
        // The shortest rank that names the head, else the escape of the phrase's kind; the
        // escapes are never excluded, so one always has a rank.
        unsigned chosen = 0;
        bool hit = false;
        for (unsigned r = 1; r <= LIST_ENTRIES && chosen == 0; ++r) {
            RankedHead named{};
            if (!model_->lists.headAtRank(listContext_, excluded, r, named)) break;
            if (!single && named.listHit && named.value == head) {
                chosen = r;
                hit = true;
            }
        }
        for (unsigned r = 1; r <= LIST_ENTRIES && chosen == 0; ++r) {
            RankedHead named{};
            if (!model_->lists.headAtRank(listContext_, excluded, r, named)) break;
            if (!named.listHit && named.value == (single ? 0u : 1u)) chosen = r;
        }
        putRank(bits_, chosen);
        if (!hit) model_->huffman.encode(bits_, head + 1);
        if (!single) bits_.putByte(slot);
        return hit;
    }

    core::Status phrase(std::uint8_t head, std::uint8_t slot, bool single) {
        using namespace core::v8;
        using core::NO_SLOT;
        NodePool& pool = model_->pool;
        const bool first = phrases_ == 0;
        const bool hit = write(head, slot, single || first);
        ++phrases_;
        std::uint16_t base = 0;
        Bytes spelled;
        if (single || first) {
            slot = head;
            spelled = {head};
        } else {
            base = core::slotBase(head);
            if (pending_ && head == prevHead_ && slot == reservedSlot_) {
                if (pool.freeHead(prevHead_) == NO_SLOT) return core::Status::InvalidFormat;
                spelled = previous_;
                spelled.push_back(head);
            } else {
                if (slot == NO_SLOT || !pool.inUse(static_cast<std::uint16_t>(base + slot)))
                    return core::Status::BadPosition;
                spelled = spell(static_cast<std::uint16_t>(base + slot));
            }
        }
        const bool extended = spelled.size() > 1;
        if (first) {
            model_->huffman.update(head + 1);
        } else {
            if (extended) model_->lists.noteHead(listContext_, head);
            if (!hit) {
                model_->lists.raiseEscape(listContext_, extended);
                model_->huffman.update(head + 1);
            }
        }
        restored_ += spelled.size();
        listContext_ = spelled.back();
        if (pending_) {
            if (pool.freeHead(prevHead_) == NO_SLOT) {
                pool.giveBack(prevHead_, reservedSlot_);
            } else {
                pool.insertFirst(static_cast<std::uint16_t>(prevBase_ + prevSlot_), prevHead_,
                                 reservedSlot_, head);
            }
        }
        PoolNode& fin = pool[static_cast<std::size_t>(base) + slot];
        core::Status status = core::Status::Ok;
        if (!fin.isHolder()) {
            pending_ = true;
            reservedSlot_ = pool.takeSlot(head);
            // The first phrase takes slot 0 of a fresh range: no sweep can follow.
            if (!first && pool.freeHead(head) == NO_SLOT)
                status = recycleRange(*model_, head, slot, reservedSlot_, extended);
        } else {
            pending_ = false;
            if (fin.hits != 255) ++fin.hits;
        }
        prevBase_ = base;
        prevSlot_ = slot;
        prevHead_ = head;
        previous_ = std::move(spelled);
        return status;
    }

    std::unique_ptr<core::v8::Model> model_;
    Bytes stream_;
    core::OutputSink sink_ = core::OutputSink::memory(stream_);
    core::ByteWriter writer_{sink_};
    core::BitWriter bits_{writer_};
    std::size_t phrases_ = 0;
    std::uint64_t restored_ = 0;
    std::uint8_t listContext_ = 0;
    bool pending_ = false;
    std::uint8_t reservedSlot_ = 0;
    std::uint16_t prevBase_ = 0;
    std::uint8_t prevSlot_ = 0;
    std::uint8_t prevHead_ = 0;
    Bytes previous_;  // the previous phrase
};

}  // namespace vornic::fuzz
