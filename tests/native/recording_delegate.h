// A NativeMessage::Delegate that writes down every call, and byte streams
// over memory, for testing the channel without a pipe.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "channel/native_message.h"
#include "util/utf8.h"

class RecordingDelegate : public NativeMessage::Delegate {
 public:
  std::vector<std::string> calls;

  // The wording and field order are compared character by character in the request catalogue, so
  // changing them means changing the expected lines there.
  int OnHostCreate(const CreateParams& p) override {
    return Note("create port=" + p.port + " url=" + p.url + " cookie=" + p.cookie + " title=" + p.title +
                " session=" + N(p.session_id) + " size=" + N(p.width) + "x" + N(p.height) +
                " banner=" + B(p.banner) + " f12=" + B(p.f12));
  }
  int OnHostAttach(const AttachParams& p) override {
    // Wide strings are turned into UTF-8, so a title such as Blätter can be compared with an
    // ordinary literal.
    return Note("attach title=" + WideToUtf8(p.title) + " size=" + N(p.width) + "x" + N(p.height) +
                " frame=" + N(p.frame_id));
  }
  int OnHostDetach(int f) override { return Note("detach frame=" + N(f)); }
  int OnHostActivate(int f, bool s) override { return Note("activate frame=" + N(f) + " status=" + B(s)); }
  int OnHostNavigate(const NavigateParams& p) override {
    return Note("navigate frame=" + N(p.frame_id) + " url=" + WideToUtf8(p.url) +
                " cookie=" + WideToUtf8(p.cookie));
  }
  int OnHostResize(int f, int w, int h) override {
    return Note("resize frame=" + N(f) + " size=" + N(w) + "x" + N(h));
  }
  int OnHostBack(int f) override { return Note("back frame=" + N(f)); }
  int OnHostForward(int f) override { return Note("forward frame=" + N(f)); }
  int OnHostReload(int f) override { return Note("reload frame=" + N(f)); }
  int OnHostSetEmulation(int f, int s, int m) override {
    return Note("emulation frame=" + N(f) + " session=" + N(s) + " mode=" + N(m));
  }
  int OnHostPing(const PingParams& p) override {
    return Note("ping frame=" + N(p.frame_id) + " session=" + N(p.session_id) + " cmd=" + p.cmd +
                " value=" + p.value);
  }
  int OnHostClose(int f, int s) override { return Note("close frame=" + N(f) + " session=" + N(s)); }
  // The end of input is recorded among the requests, so a test can see that it came after them.
  int OnInputClosed() override { return Note("input closed"); }
  int OnHostCheckVersion(const CheckVersionParams& p) override {
    return Note("check_version frame=" + N(p.frame_id) + " session=" + N(p.session_id) +
                " version=" + p.version);
  }
  int OnHostUpdate(const UpdateParams& p) override {
    return Note("update frame=" + N(p.frame_id) + " session=" + N(p.session_id) + " content=" +
 std::string(p.file_content) + " version=" + p.version + " md5=" + p.md5);
  }
  int OnHostFocus(int f) override { return Note("focus frame=" + N(f)); }
  int OnHostPrint(int f) override { return Note("print frame=" + N(f)); }
  int OnHostIEOptions(int f, int s) override { return Note("ie_options frame=" + N(f) + " session=" + N(s)); }
  int OnHostGroupPolicies(int f, int s, int p) override {
    return Note("group_policies frame=" + N(f) + " session=" + N(s) + " part=" + N(p));
  }
  int OnHostSiteListFile(int f, int s, long long o) override {
    return Note("site_list_file frame=" + N(f) + " session=" + N(s) + " offset=" + std::to_string(o));
  }
  int OnHostDocumentMode(int f, int s, int m) override {
    return Note("document_mode frame=" + N(f) + " session=" + N(s) + " mode=" + N(m));
  }

 private:
  static std::string N(int v) { return std::to_string(v); }
  static std::string B(bool v) { return v ? "true" : "false"; }
  int Note(const std::string& call) {
    calls.push_back(call);
    return 1;
  }
};

// Hands out a byte string in reads of at most `chunk` bytes.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string data, size_t chunk = 1 << 20) : data_(std::move(data)), chunk_(chunk) {}
  long Read(void* buffer, size_t size) override {
    // Takes the smallest of the request, the chunk and what is left. Ten bytes with a chunk of 4
    // and reads of 8 come out as 4, 4, 2 and then 0, which marks the end.
    size_t n = std::min(std::min(size, chunk_), data_.size() - at_);
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t at_ = 0;
};

class MemorySink : public ByteSink {
 public:
  std::string bytes;
  void Write(const void* data, size_t size) override {
    // Keeps writes from different threads whole. The public bytes member is read without the lock,
    // so look at it when the writers are done.
    std::lock_guard<std::mutex> hold(lock_);
    bytes.append(static_cast<const char*>(data), size);
  }
  void Flush() override {}

 private:
  std::mutex lock_;
};

inline std::string Frame(const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  // Copies the length's four bytes in the machine's own order, zeros included. On a little-endian
  // machine "{}" becomes 02 00 00 00 7b 7d.
  std::string out(reinterpret_cast<const char*>(&n), 4);
  return out + body;
}
