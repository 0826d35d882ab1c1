#include "channel/payload_feed.h"

#include <cstdint>
#include <cstring>

namespace {

// The Base64 alphabet without padding: whole groups of it decode to three
// bytes each and encode back to the same four characters.
struct Alphabet {
  uint8_t in[256] = {};
  Alphabet() {
    const char kAll[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (const char* c = kAll; *c; ++c) in[static_cast<unsigned char>(*c)] = 1;
  }
};

// The length of the run of alphabet characters `data` begins with; eight
// at a time while they all are.
size_t AlphabetRun(const char* data, size_t size) {
  static const Alphabet alphabet;
  const auto in = [](char c) { return alphabet.in[static_cast<unsigned char>(c)]; };
  size_t n = 0;
  while (size - n >= 8 && (in(data[n]) & in(data[n + 1]) & in(data[n + 2]) & in(data[n + 3]) & in(data[n + 4]) &
                           in(data[n + 5]) & in(data[n + 6]) & in(data[n + 7]))) {
    n += 8;
  }
  while (n < size && in(data[n])) ++n;
  return n;
}

}  // namespace

PayloadFeed::PayloadFeed(BeginSink begin, EndSink end, void* context, char* body)
    : begin_(begin), end_(end), context_(context), body_(body) {}

PayloadFeed::~PayloadFeed() {
  if (sink_) end_(context_);
}

void PayloadFeed::Text(const char* data, size_t size, size_t at) {
  if (!asked_) {
    asked_ = true;
    sink_ = begin_(context_);
    text_begin_ = at;
    leaving_out_ = chunks_ && sink_;
  }
  if (!sink_) return;
  sink_->Take(data, size);
  if (!leaving_out_) return;
  // What the sink did not take whole stays in the body from here on.
  const size_t run = sink_->Taking() ? AlphabetRun(data, size) : 0;
  if (!claimed_) claim_begin_ = at;
  claimed_ = true;
  claim_end_ = at + run;
  // The run's last bytes that do not make a whole group wait in tail_.
  const size_t seen = at + run - text_begin_;
  const size_t tail = seen % 4;
  if (run >= tail) {
    std::memcpy(tail_, data + run - tail, tail);
  } else {
    std::memmove(tail_, tail_ + tail_size_ - (tail - run), tail - run);
    std::memcpy(tail_ + tail - run, data, run);
  }
  tail_size_ = tail;
  left_out_ = seen - tail;
  if (run < size) StopLeavingOut();
}

void PayloadFeed::StopLeavingOut() {
  leaving_out_ = false;
  std::memcpy(body_ + text_begin_ + left_out_, tail_, tail_size_);
  tail_size_ = 0;
}

void PayloadFeed::KeepChunk(const char* chunk, size_t size) {
  if (!claimed_) {
    std::memcpy(body_ + chunk_offset_, chunk, size);
    return;
  }
  std::memcpy(body_ + chunk_offset_, chunk, claim_begin_ - chunk_offset_);
  std::memcpy(body_ + claim_end_, chunk + (claim_end_ - chunk_offset_), chunk_offset_ + size - claim_end_);
  claimed_ = false;
}

void PayloadFeed::TextEnd(const MemberScanner::StringMember& member) {
  if (!sink_) return;
  if (leaving_out_) StopLeavingOut();
  const char* text = body_ + member.content_begin;
  sink_->End(text, member.content_end - member.content_begin, !member.escaped && member.ascii);
  if (left_out_ && !sink_->Holds(text)) lost_ = !GiveBack();
}

bool PayloadFeed::GiveBack() {
  if (!left_out_) return true;
  if (!sink_->GiveBack(body_ + text_begin_, left_out_)) return false;
  left_out_ = 0;
  return true;
}
