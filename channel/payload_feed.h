// Between the member scanner and a payload sink while a request's body is
// read in chunks: hands the watched member's text to the sink the delegate
// gives for it, and, while the sink keeps what it takes, leaves the text's
// run of whole Base64 groups out of the body, so that a program of hundreds
// of megabytes is never held in memory as text. Whatever the request turns
// out to need is given back to the body. Reader thread; one body per feed.
#pragma once

#include <cstddef>

#include "channel/member_scanner.h"
#include "channel/payload_sink.h"

class PayloadFeed : public MemberScanner::TextObserver {
 public:
  // `begin` makes the sink at the text's first byte (null: none); `end`
  // lets it go with the feed. `body` has room for the whole body.
  using BeginSink = PayloadSink* (*)(void* context);
  using EndSink = void (*)(void* context);
  PayloadFeed(BeginSink begin, EndSink end, void* context, char* body);
  ~PayloadFeed();
  PayloadFeed(const PayloadFeed&) = delete;
  PayloadFeed& operator=(const PayloadFeed&) = delete;

  // The body is read in chunks that the scanner is fed before they are
  // kept: text may be left out. Without this every byte is in the body.
  void ReadInChunks() { chunks_ = true; }
  // The next chunk fed lies at `offset` in the body.
  void BeginChunk(size_t offset) { chunk_offset_ = offset; }
  // Copies the chunk into the body, but for the text it left out.
  void KeepChunk(const char* chunk, size_t size);

  // Puts into the body what of the text it left out; false when it could
  // not (the body then lacks it).
  bool GiveBack();
  // Text is left out of the body.
  bool LeftOut() const { return left_out_ > 0; }
  // What was left out could not be given back when the sink did not hold
  // the text.
  bool Lost() const { return lost_; }

  void Text(const char* data, size_t size, size_t at) override;
  void TextEnd(const MemberScanner::StringMember& member) override;

 private:
  // Leaves nothing more out; the bytes of a group begun are put in the body.
  void StopLeavingOut();

  const BeginSink begin_;
  const EndSink end_;
  void* const context_;
  char* const body_;
  bool asked_ = false;
  PayloadSink* sink_ = nullptr;
  bool chunks_ = false;
  bool leaving_out_ = false;
  size_t text_begin_ = 0;
  // Bytes [text_begin_, text_begin_ + left_out_) are not in the body: whole
  // groups the sink took. The group begun after them is in tail_.
  size_t left_out_ = 0;
  char tail_[4] = {};
  size_t tail_size_ = 0;
  bool lost_ = false;
  // The text's bytes of the chunk being fed that the feed keeps from it.
  size_t chunk_offset_ = 0;
  bool claimed_ = false;
  size_t claim_begin_ = 0;
  size_t claim_end_ = 0;
};
