// The host's own work for one host_ping, in its process, without a pipe:
// the channel reads framed pings from memory, routes them and writes each
// answer into memory, as the reader thread does with the browser's pipe
// (the ping's answer through the writer, under its lock). Against it, the
// least a host does with the same bytes: take the header and body, write an
// answer of the same size. Batches of both in turn; figures in us a ping.
//   request_path_bench [BATCHES]   (default 200 batches of 1,000 pings)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "channel/native_message.h"
#include "tests/native/recording_delegate.h"

namespace {

constexpr int kPings = 1000;

class PingAnswerer : public RecordingDelegate {
 public:
  NativeMessage* channel = nullptr;
  int OnHostPing(const PingParams& params) override { return channel->WriteReply(params.session_id, "-1"); }
};

class CountingSink : public ByteSink {
 public:
  size_t bytes = 0;
  char last[256];
  void Write(const void* data, size_t size) override {
    std::memcpy(last, data, size < sizeof(last) ? size : sizeof(last));
    bytes += size;
  }
  void Flush() override {}
};

std::string Pings() {
  std::string all;
  for (int i = 0; i < kPings; ++i) all += Frame(R"({"action":"host_ping","session_id":1})");
  return all;
}

double QuillentBatch(const std::string& input, size_t* answer_bytes) {
  MemorySource source(input);
  CountingSink sink;
  PingAnswerer delegate;
  NativeMessage channel(&delegate, &source, &sink);
  delegate.channel = &channel;
  double t = NowMs();
  channel.ReadLoop();
  double us = (NowMs() - t) * 1000 / kPings;
  *answer_bytes = sink.bytes / kPings;
  return us;
}

// Reads each frame and writes an answer of `answer` bytes (4 of them the length).
double BaselineBatch(const std::string& input, size_t answer) {
  MemorySource source(input);
  CountingSink sink;
  std::string reply(answer, ' ');
  char body[256];
  double t = NowMs();
  for (;;) {
    uint32_t length = 0;
    if (source.Read(&length, 4) != 4 || length > sizeof(body) || source.Read(body, length) != long(length)) break;
    uint32_t out = static_cast<uint32_t>(answer - 4);
    sink.Write(&out, 4);
    sink.Write(reply.data() + 4, out);
    sink.Flush();
  }
  return (NowMs() - t) * 1000 / kPings;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string input = Pings();
  size_t answer = 0;
  QuillentBatch(input, &answer);  // warm up, and the answer's size
  Samples q, b;
  for (int i = 0; i < batches; ++i) {
    if (i & 1) b.Add(BaselineBatch(input, answer));
    q.Add(QuillentBatch(input, &answer));
    if (!(i & 1)) b.Add(BaselineBatch(input, answer));
  }
  std::printf("one host_ping's own work in the host, no pipe (%zu-byte answers): %.2f us, least %.2f us\n", answer,
              q.Median(), b.Median());
  PrintResult("channel/request_path", "us", q, b, nullptr);
  return 0;
}
