// The channel as the browser meets it: a Linux process starts `wine HOST`
// with Linux pipes as its standard handles and frames messages with a 32-bit
// length. Two hosts are measured side by side, pair after pair, the first of
// each pair alternating: quillent.exe and a baseline host (the echo host,
// which makes the same writes: length, body, flush).
//   pipe_bench ping PAIRS QUILLENT_CMD BASELINE_CMD    round trips of host_ping
//   pipe_bench start ROUNDS QUILLENT_CMD BASELINE_CMD  start to the first answer
//   pipe_bench update RUNS QUILLENT_CMD BASELINE_CMD REQUEST INSTALLED BUILT LABEL PAYLOAD TRIAL_CMD
//     the framed host_update in file REQUEST (update_bench.exe prepare), the
//     installed host put back from BUILT before each run: time from the
//     request's last byte to the answer, the whole time, and the peak memory
//     over what the process held before (VmHWM against VmRSS), against a host
//     that only reads the message (the baseline's memory is the payload's
//     PAYLOAD bytes); after each run, TRIAL_CMD (`wine update_bench.exe trial`)
//     times one trial start of the file the update installed, which the
//     time after the last byte is set against
//   pipe_bench trial ROUNDS QUILLENT_CMD TRIAL_CMD EXE
//     a trial start of EXE (TRIAL_CMD EXE prints "trial_ms N") against
//     quillent's first reply, rounds alternating
//   pipe_bench cookie PAIRS BURST QUILLENT_CMD BASELINE_CMD FAKE_CMD BROWSER_CMD SETTER_DLL
//     the report of a cookie the engine sets: a frame made and attached to a
//     window of BROWSER_CMD (stand_in_browser.exe), SETTER_DLL
//     (cookie_setter.dll) loaded into quillent.exe through the fake control
//     (FAKE_CMD PID calldll ...: the browser tests' fake_command.exe), whose
//     thread sets cookies through the host's hooked InternetSetCookieExW
//     when the driver asks over loopback TCP; the time from asking to the
//     whole client_cookie_sync read, one cookie and BURST at once, against
//     BASELINE_CMD PORT SIZE (cookie_host.exe: the same cookie calls, then a
//     message of the report's size written as the channel writes). Then the
//     write and flush calls per message of both, counted with strace.
// Each CMD is a shell command line (run with /bin/sh -c "exec CMD"); Wine's
// environment (WINEPREFIX, DISPLAY) is the caller's. The baseline's command
// gets the size of quillent's answer as its last argument, so that it writes
// as many bytes. Prints RESULT lines.
// Built natively (cc), not for Windows: the point is the Linux side.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char kPing[] = "{\"action\":\"host_ping\",\"session_id\":1}";
static const int kReplyWaitMs = 10000;

typedef struct {
  pid_t pid;
  int to;    // the host's standard input
  int from;  // its standard output
} Host;

static double NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int Start(Host* h, const char* command) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 0;
  h->pid = fork();
  if (h->pid < 0) return 0;
  if (h->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    char* line;
    if (asprintf(&line, "exec %s", command) < 0) _exit(127);
    execl("/bin/sh", "sh", "-c", line, (char*)NULL);
    _exit(127);
  }
  close(in[0]), close(out[1]);
  h->to = in[1];
  h->from = out[0];
  return 1;
}

// Closes the host's input and waits, bounded, for it to end; kills it after.
static void Stop(Host* h) {
  close(h->to);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(h->pid, NULL, WNOHANG) == h->pid) goto done;
    usleep(10000);
  }
  kill(h->pid, SIGKILL);
  waitpid(h->pid, NULL, 0);
done:
  close(h->from);
}

// Writes all of it, giving up when the host takes nothing for kReplyWaitMs.
static int WriteAll(int fd, const void* data, size_t n) {
  const char* at = data;
  while (n) {
    struct pollfd p = {fd, POLLOUT, 0};
    int ready = poll(&p, 1, kReplyWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    ssize_t w = write(fd, at, n > 65536 ? 65536 : n);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return 0;
    at += w, n -= (size_t)w;
  }
  return 1;
}

// Reads exactly n bytes, giving up when nothing comes for kReplyWaitMs.
static int ReadAll(int fd, void* data, size_t n) {
  char* at = data;
  while (n) {
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, kReplyWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    ssize_t r = read(fd, at, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    at += r, n -= (size_t)r;
  }
  return 1;
}

// One request and its answer, the way the browser frames them: the length
// and the body in one write.
static int Call(Host* h, const char* body, char** reply, uint32_t* reply_size) {
  static char frame[4096];
  uint32_t n = (uint32_t)strlen(body);
  memcpy(frame, &n, 4);
  memcpy(frame + 4, body, n);
  if (!WriteAll(h->to, frame, 4 + n)) return 0;
  uint32_t size;
  if (!ReadAll(h->from, &size, 4) || size > (1u << 20)) return 0;
  static char buf[1 << 20];
  if (!ReadAll(h->from, buf, size)) return 0;
  if (reply) *reply = buf;
  if (reply_size) *reply_size = size;
  return 1;
}

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double Percentile(double* v, int n, double percent) {
  qsort(v, (size_t)n, sizeof(double), CompareDoubles);
  int rank = (int)(percent / 100.0 * n + 0.5);
  if (rank < 1) rank = 1;
  if (rank > n) rank = n;
  return v[rank - 1];
}

static void PrintResult(const char* measure, const char* unit, double* q, double* b, int n, const char* goal) {
  double qmin = Percentile(q, n, 0), qmed = Percentile(q, n, 50);
  double bmin = Percentile(b, n, 0), bmed = Percentile(b, n, 50);
  printf("RESULT|%s|%s|%.2f|%.2f|%.2f|%.2f|%.2f|%s\n", measure, unit, qmin, qmed, bmin, bmed, qmed / bmed,
         goal ? goal : "-");
}

static double PingUs(Host* h) {
  double t = NowUs();
  if (!Call(h, kPing, NULL, NULL)) return -1;
  return NowUs() - t;
}

// The baseline's command line with the size of quillent's ping answer after it.
static char* SizedBaseline(const char* quillent, const char* baseline) {
  Host q;
  uint32_t size = 0;
  if (!Start(&q, quillent) || !Call(&q, kPing, NULL, &size)) return NULL;
  Stop(&q);
  char* line;
  return asprintf(&line, "%s %u", baseline, size) < 0 ? NULL : line;
}

static int Ping(int pairs, const char* quillent, const char* baseline) {
  Host q, b;
  if (!Start(&q, quillent) || !Start(&b, baseline)) return fprintf(stderr, "a host did not start\n"), 1;
  for (int i = 0; i < 200; ++i)  // warm up
    if (PingUs(&q) < 0 || PingUs(&b) < 0) return fprintf(stderr, "a warm-up ping got no answer\n"), 1;
  double* qs = calloc((size_t)pairs, sizeof(double));
  double* bs = calloc((size_t)pairs, sizeof(double));
  for (int i = 0; i < pairs; ++i) {
    if (i & 1) {
      qs[i] = PingUs(&q);
      bs[i] = PingUs(&b);
    } else {
      bs[i] = PingUs(&b);
      qs[i] = PingUs(&q);
    }
    if (qs[i] < 0 || bs[i] < 0) return fprintf(stderr, "ping %d got no answer\n", i), 1;
  }
  Stop(&q);
  Stop(&b);
  printf("host_ping over Linux pipes, %d pairs: quillent p50 %.1f us, echo host p50 %.1f us\n", pairs,
         Percentile(qs, pairs, 50), Percentile(bs, pairs, 50));
  PrintResult("pipes/ping", "us", qs, bs, pairs, "<= 1.2");
  return 0;
}

static double FirstReplyMs(const char* command) {
  Host h;
  double t = NowUs();
  if (!Start(&h, command)) return -1;
  int ok = Call(&h, kPing, NULL, NULL);
  double ms = (NowUs() - t) / 1000;
  Stop(&h);
  return ok ? ms : -1;
}

static int StartTimes(int rounds, const char* quillent, const char* baseline) {
  double* qs = calloc((size_t)rounds, sizeof(double));
  double* bs = calloc((size_t)rounds, sizeof(double));
  for (int i = 0; i < rounds; ++i) {
    if (i & 1) {
      qs[i] = FirstReplyMs(quillent);
      bs[i] = FirstReplyMs(baseline);
    } else {
      bs[i] = FirstReplyMs(baseline);
      qs[i] = FirstReplyMs(quillent);
    }
    if (qs[i] < 0 || bs[i] < 0) return fprintf(stderr, "start %d got no answer\n", i), 1;
  }
  PrintResult("pipes/first_reply", "ms", qs, bs, rounds, NULL);
  return 0;
}

// One trial start of the Windows path `exe`, timed inside the program that
// makes it: -1 when it was refused or printed nothing.
static double TrialMs(const char* trial_command, const char* exe) {
  char* line;
  if (asprintf(&line, "%s '%s'", trial_command, exe) < 0) return -1;
  FILE* p = popen(line, "r");
  free(line);
  double ms = -1;
  char text[256];
  while (p && fgets(text, sizeof(text), p))
    if (sscanf(text, "trial_ms %lf", &ms) == 1) break;
  if (!p || pclose(p) != 0) return -1;
  return ms;
}

// The Windows path of a Unix path, through the prefix's Z: drive.
static char* WindowsPath(const char* unix_path) {
  char* path;
  if (asprintf(&path, "Z:%s", unix_path) < 0) return NULL;
  for (char* c = path; *c; ++c)
    if (*c == '/') *c = '\\';
  return path;
}

static int TrialTimes(int rounds, const char* quillent, const char* trial_command, const char* exe) {
  double* ts = calloc((size_t)rounds, sizeof(double));
  double* fs = calloc((size_t)rounds, sizeof(double));
  char* windows_exe = WindowsPath(exe);
  for (int i = 0; i < rounds; ++i) {
    if (i & 1) {
      ts[i] = TrialMs(trial_command, windows_exe);
      fs[i] = FirstReplyMs(quillent);
    } else {
      fs[i] = FirstReplyMs(quillent);
      ts[i] = TrialMs(trial_command, windows_exe);
    }
    if (ts[i] < 0 || fs[i] < 0) return fprintf(stderr, "trial round %d got no answer\n", i), 1;
  }
  PrintResult("pipes/trial_start", "ms", ts, fs, rounds, "<= 1.0");
  free(windows_exe);
  return 0;
}

static char* ReadFileWhole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* bytes = n > 0 ? malloc((size_t)n) : NULL;
  if (bytes && fread(bytes, 1, (size_t)n, f) != (size_t)n) bytes = (free(bytes), NULL);
  fclose(f);
  *size = (size_t)n;
  return bytes;
}

static int CopyFile(const char* from, const char* to) {
  size_t n = 0;
  char* bytes = ReadFileWhole(from, &n);
  FILE* f = bytes ? fopen(to, "wb") : NULL;
  int ok = f && fwrite(bytes, 1, n, f) == n;
  if (f) ok = fclose(f) == 0 && ok;
  free(bytes);
  return ok;
}

// A "VmRSS"-like line of /proc/PID/status, in bytes; 0 when unreadable.
static double StatusBytes(pid_t pid, const char* field) {
  char path[64], line[256];
  snprintf(path, sizeof(path), "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  double bytes = 0;
  size_t len = strlen(field);
  while (f && fgets(line, sizeof(line), f))
    if (!strncmp(line, field, len) && line[len] == ':') bytes = atof(line + len + 1) * 1024;
  if (f) fclose(f);
  return bytes;
}

typedef struct {
  double after_last_byte_ms, total_ms, peak_mb;
  char ret[64];  // the answer's "ret"
} UpdateRun;

// One host_update through a new host: 0 when it got no answer.
static int UpdateOnce(const char* command, const char* request, size_t size, UpdateRun* run) {
  Host h;
  if (!Start(&h, command)) return 0;
  // Started: the first answer of a ping says so, and its memory then is
  // what the host holds before the update.
  int ok = Call(&h, kPing, NULL, NULL);
  double before = StatusBytes(h.pid, "VmRSS");
  fcntl(h.to, F_SETFL, fcntl(h.to, F_GETFL) | O_NONBLOCK);
  double t0 = NowUs();
  ok = ok && WriteAll(h.to, request, size);
  double t1 = NowUs();
  uint32_t reply_size = 0;
  static char reply[1 << 16];
  ok = ok && ReadAll(h.from, &reply_size, 4) && reply_size < sizeof(reply) && ReadAll(h.from, reply, reply_size);
  double t2 = NowUs();
  run->after_last_byte_ms = (t2 - t1) / 1000;
  run->total_ms = (t2 - t0) / 1000;
  run->peak_mb = (StatusBytes(h.pid, "VmHWM") - before) / 1e6;
  run->ret[0] = 0;
  const char* ret = ok ? strstr(reply, "\"ret\":") : NULL;
  if (ret) sscanf(ret + 6, " \"%63[^\"]", run->ret);
  Stop(&h);
  return ok;
}

static int Update(int runs, const char* quillent, const char* baseline, const char* request_file,
                  const char* installed, const char* built, const char* label, double payload,
                  const char* trial_command) {
  size_t size = 0;
  char* request = ReadFileWhole(request_file, &size);
  if (!request) return fprintf(stderr, "cannot read %s\n", request_file), 1;
  double *qa = calloc((size_t)runs, sizeof(double)), *qt = calloc((size_t)runs, sizeof(double)),
         *qm = calloc((size_t)runs, sizeof(double)), *ba = calloc((size_t)runs, sizeof(double)),
         *bt = calloc((size_t)runs, sizeof(double)), *bm = calloc((size_t)runs, sizeof(double)),
         *pm = calloc((size_t)runs, sizeof(double)), *tr = calloc((size_t)runs, sizeof(double)),
         *beyond = calloc((size_t)runs, sizeof(double));
  char* windows_installed = WindowsPath(installed);
  UpdateRun q, b;
  // The first registers the host, so that every run after it does the same work.
  if (!CopyFile(built, installed) || !UpdateOnce(quillent, request, size, &q))
    return fprintf(stderr, "the first update got no answer\n"), 1;
  for (int i = 0; i < runs; ++i) {
    if (!CopyFile(built, installed)) return fprintf(stderr, "cannot put back %s\n", installed), 1;
    int ok = 1;
    if (i & 1) ok = UpdateOnce(baseline, request, size, &b);
    ok = ok && UpdateOnce(quillent, request, size, &q);
    if (!(i & 1)) ok = ok && UpdateOnce(baseline, request, size, &b);
    if (!ok) return fprintf(stderr, "update run %d got no answer\n", i), 1;
    size_t now = 0;
    free(ReadFileWhole(installed, &now));
    if ((double)now != payload)
      return fprintf(stderr, "update run %d (\"%s\") did not replace %s\n", i, q.ret, installed), 1;
    // The trial start of the file just installed, as the update made it.
    tr[i] = TrialMs(trial_command, windows_installed);
    if (tr[i] < 0) return fprintf(stderr, "the trial start after update run %d was refused\n", i), 1;
    beyond[i] = q.after_last_byte_ms - tr[i];
    printf("run %d, %s: quillent answered \"%s\" %.0f ms after the last byte, %.0f ms in all, +%.1f MB; "
           "read-only host %.0f ms, %.0f ms, +%.1f MB; a trial start %.0f ms\n", i + 1, label, q.ret,
           q.after_last_byte_ms, q.total_ms, q.peak_mb, b.after_last_byte_ms, b.total_ms, b.peak_mb, tr[i]);
    qa[i] = q.after_last_byte_ms, qt[i] = q.total_ms, qm[i] = q.peak_mb;
    ba[i] = b.after_last_byte_ms, bt[i] = b.total_ms, bm[i] = b.peak_mb;
    pm[i] = payload / 1e6;
  }
  char name[128];
  // After the last byte the update has its trial start left to make: the
  // rest is set against a trial start of the same file, run after run.
  snprintf(name, sizeof(name), "pipes/update_%s_after_last_byte", label);
  PrintResult(name, "ms", qa, tr, runs, NULL);
  snprintf(name, sizeof(name), "pipes/update_%s_beyond_trial", label);
  printf("RESULT|%s|ms|%.2f|%.2f|-|-|-|median <= 20\n", name, Percentile(beyond, runs, 0), Percentile(beyond, runs, 50));
  snprintf(name, sizeof(name), "pipes/update_%s_read_only_after_last_byte", label);
  PrintResult(name, "ms", qa, ba, runs, NULL);
  snprintf(name, sizeof(name), "pipes/update_%s_time", label);
  PrintResult(name, "ms", qt, bt, runs, NULL);
  snprintf(name, sizeof(name), "pipes/update_%s_peak_vmhwm", label);
  PrintResult(name, "MB", qm, pm, runs, "<= 1.5");
  return 0;
}

// ---------------------------------------------------------------- cookie reports

static const int kAcceptWaitMs = 20000;

// One framed message into buf (at most cap bytes); its size, or -1.
static int ReadMessage(int fd, char* buf, uint32_t cap) {
  uint32_t size;
  if (!ReadAll(fd, &size, 4) || size == 0 || size >= cap || !ReadAll(fd, buf, size)) return -1;
  buf[size] = 0;
  return (int)size;
}

// A loopback listener on a port the system chooses; its socket, or -1.
static int Listen(int* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in at = {0};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(at);
  if (s < 0 || bind(s, (struct sockaddr*)&at, sizeof(at)) || listen(s, 4) ||
      getsockname(s, (struct sockaddr*)&at, &n))
    return -1;
  *port = ntohs(at.sin_port);
  return s;
}

// The next connection, or -1 when none comes within kAcceptWaitMs.
static int AcceptBounded(int listener) {
  struct pollfd p = {listener, POLLIN, 0};
  if (poll(&p, 1, kAcceptWaitMs) != 1) return -1;
  int s = accept(listener, NULL, NULL);
  int on = 1;
  if (s >= 0) setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return s;
}

// "Z:\\..." for a Unix path, as Wine names it.
static char* WinePath(const char* unix_path) {
  char* path;
  if (asprintf(&path, "Z:%s", unix_path) < 0) return NULL;
  for (char* c = path; *c; ++c)
    if (*c == '/') *c = '\\';
  return path;
}

typedef struct {
  Host host;
  Host browser;        // the stand-in browser window its frame is attached to (quillent's side)
  int trigger;         // the setter's connection
  uint32_t report;     // the size of one report
  int is_quillent;
  int other_messages;  // messages that were no report (quillent's side)
  int messages;        // all messages read from the host
  char log_dir[64];    // where the fake control writes its records (quillent's side)
} CookieSide;

static char g_message[1 << 16];

// Whether the JSON text has member "name" whose value's text is value
// (quoted for a string), whatever the space around the colon.
static int HasMember(const char* json, const char* name, const char* value) {
  size_t n = strlen(name), v = strlen(value);
  for (const char* at = json; (at = strchr(at, '"')); ++at) {
    if (strncmp(at + 1, name, n) || at[1 + n] != '"') continue;
    const char* p = at + 2 + n;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p++ != ':') continue;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!strncmp(p, value, v)) return 1;
  }
  return 0;
}

// The host's answers up to the one with session_id 77 (host_create's).
static int ReadUntilCreated(CookieSide* c) {
  for (int i = 0; i < 64; ++i) {
    if (ReadMessage(c->host.from, g_message, sizeof(g_message)) < 0) return 0;
    ++c->messages;
    if (HasMember(g_message, "session_id", "77")) return HasMember(g_message, "ret", "\"1\"");
  }
  return 0;
}

// The Windows process id of the host, from the name of the fake control's
// record file (fake-PID.log); 0 when none appears within kAcceptWaitMs.
static unsigned long FakePid(const char* dir) {
  for (int waited = 0; waited < kAcceptWaitMs; waited += 20) {
    DIR* d = opendir(dir);
    struct dirent* e;
    unsigned long pid = 0;
    while (d && (e = readdir(d)))
      if (sscanf(e->d_name, "fake-%lu.log", &pid) == 1) break;
    if (d) closedir(d);
    if (pid) return pid;
    usleep(20000);
  }
  return 0;
}

static void RemoveDir(const char* dir) {
  DIR* d = opendir(dir);
  struct dirent* e;
  char path[512];
  while (d && (e = readdir(d))) {
    if (e->d_name[0] == '.') continue;
    snprintf(path, sizeof(path), "%s/%s", dir, e->d_name);
    unlink(path);
  }
  if (d) closedir(d);
  rmdir(dir);
}

// One line of text (the stand-in browser's "ready ..."), bounded.
static int ReadLine(int fd, char* line, size_t cap) {
  size_t n = 0;
  while (n + 1 < cap) {
    if (!ReadAll(fd, line + n, 1)) return 0;
    if (line[n] == '\n') break;
    ++n;
  }
  line[n] = 0;
  return 1;
}

static const char kBrowserTitle[] = "Cookie bench - Chromium";

// The frame laid over a stand-in browser window of another process, as in
// a browser: every report then asks whether that window still is there.
static int AttachFrame(CookieSide* c, const char* browser_cmd) {
  char* line;
  if (asprintf(&line, "%s '%s' 0 0 800 600", browser_cmd, kBrowserTitle) < 0 || !Start(&c->browser, line)) return 0;
  free(line);
  char ready[256];
  if (!ReadLine(c->browser.from, ready, sizeof(ready)) || strncmp(ready, "ready ", 6))
    return fprintf(stderr, "the stand-in browser window did not come: \"%s\"\n", ready), 0;
  char attach[256];
  int n = snprintf(attach + 4, sizeof(attach) - 4,
                   "{\"action\":\"host_attach\",\"title\":\"%s\",\"width\":800,\"height\":600,\"frame_id\":1}",
                   kBrowserTitle);
  uint32_t length = (uint32_t)n;
  memcpy(attach, &length, 4);
  if (!WriteAll(c->host.to, attach, 4 + length)) return 0;
  for (int i = 0; i < 64; ++i) {
    if (ReadMessage(c->host.from, g_message, sizeof(g_message)) < 0) break;
    ++c->messages;
    if (HasMember(g_message, "action", "\"client_attach_state\""))
      return HasMember(g_message, "state", "1") || (fprintf(stderr, "host_attach: %s\n", g_message), 0);
  }
  return fprintf(stderr, "host_attach got no client_attach_state\n"), 0;
}

// The fake's record folder of the last quillent side, removed at the end
// also when the run fails.
static char g_log_dir[64];
static void RemoveLogDir(void) {
  if (g_log_dir[0]) RemoveDir(g_log_dir);
}

// quillent.exe with a frame and the setter loaded into it, connected.
static int StartQuillentSetter(CookieSide* c, const char* command, const char* fake_cmd, const char* browser_cmd,
                               const char* dll, int listener, int port) {
  memset(c, 0, sizeof(*c));
  c->is_quillent = 1;
  snprintf(c->log_dir, sizeof(c->log_dir), "/tmp/pipe_bench_cookie.XXXXXX");
  if (!mkdtemp(c->log_dir)) return fprintf(stderr, "no folder for the fake's records\n"), 0;
  if (!g_log_dir[0]) atexit(RemoveLogDir);
  strcpy(g_log_dir, c->log_dir);
  char* win_dir = WinePath(c->log_dir);
  setenv("QUILLENT_FAKE_LOG_DIR", win_dir, 1);
  int started = Start(&c->host, command);
  unsetenv("QUILLENT_FAKE_LOG_DIR");
  free(win_dir);
  if (!started) return 0;
  static const char kCreate[] =
      "{\"action\":\"host_create\",\"width\":800,\"height\":600,\"port\":\"bench\",\"session_id\":77,"
      "\"title\":\"t\",\"url\":\"http://cookie.bench.test/\",\"cookie\":\"\",\"banner\":false,\"f12\":false}";
  char frame[sizeof(kCreate) + 4];
  uint32_t n = sizeof(kCreate) - 1;
  memcpy(frame, &n, 4);
  memcpy(frame + 4, kCreate, n);
  if (!WriteAll(c->host.to, frame, 4 + n) || !ReadUntilCreated(c))
    return fprintf(stderr, "quillent.exe made no frame\n"), 0;
  if (browser_cmd && !AttachFrame(c, browser_cmd)) return 0;
  unsigned long pid = FakePid(c->log_dir);
  if (!pid) return fprintf(stderr, "the fake control wrote no records in %s\n", c->log_dir), 0;
  char* win_dll = WinePath(dll);
  char* line;
  if (asprintf(&line, "%s %lu calldll '%s' Serve %d", fake_cmd, pid, win_dll, port) < 0) return 0;
  free(win_dll);
  FILE* out = popen(line, "r");
  char reply[256] = "";
  size_t got = out ? fread(reply, 1, sizeof(reply) - 1, out) : 0;
  reply[got] = 0;
  if (out) pclose(out);
  free(line);
  if (strncmp(reply, "ok\t1", 4)) return fprintf(stderr, "calldll of the setter: \"%s\"\n", reply), 0;
  c->trigger = AcceptBounded(listener);
  return c->trigger >= 0 || (fprintf(stderr, "the setter in quillent.exe did not connect\n"), 0);
}

static int StartBaselineSetter(CookieSide* c, const char* command, uint32_t report, const char* mode, int listener,
                               int port) {
  memset(c, 0, sizeof(*c));
  c->report = report;
  char* line;
  if (asprintf(&line, "%s %d %u %s", command, port, report, mode) < 0 || !Start(&c->host, line)) return 0;
  free(line);
  c->trigger = AcceptBounded(listener);
  return c->trigger >= 0 || (fprintf(stderr, "the baseline host did not connect\n"), 0);
}

static void StopSetter(CookieSide* c) {
  close(c->trigger);
  Stop(&c->host);
  if (c->browser.pid) Stop(&c->browser);
  if (c->log_dir[0]) RemoveDir(c->log_dir);
}

// With a count, cookies of an address the store refuses at once (the setter
// makes the same call with an address of the same length that has no
// scheme): the report without the store's work.
static const uint32_t kRefused = 0x80000000u;

// Asks for count cookies and reads their count reports; 0 when one is
// missing, of another size or (quillent's) no cookie report.
static int SetAndRead(CookieSide* c, uint32_t count) {
  if (!WriteAll(c->trigger, &count, 4)) return 0;
  count &= ~kRefused;
  for (uint32_t i = 0; i < count; ++i) {
    int size = ReadMessage(c->host.from, g_message, sizeof(g_message));
    if (size < 0) return 0;
    ++c->messages;
    if (c->is_quillent && !HasMember(g_message, "action", "\"client_cookie_sync\"")) {
      ++c->other_messages, --i;
      continue;
    }
    if (!c->report) c->report = (uint32_t)size;
    if ((uint32_t)size != c->report) return fprintf(stderr, "a report of %d bytes, not %u\n", size, c->report), 0;
  }
  return 1;
}

static double SetAndReadUs(CookieSide* c, uint32_t count) {
  double t = NowUs();
  return SetAndRead(c, count) ? NowUs() - t : -1;
}

// The sides started, each warmed up with a few hundred reports: quillent
// with its frame attached, the baseline and, when given, quillent with its
// frame not attached (`free`) and the baseline whose messages of one count
// share a flush (`shared`).
static int StartSetters(CookieSide* q, CookieSide* b, CookieSide* free_side, CookieSide* shared,
                        const char* quillent, const char* baseline, const char* fake_cmd, const char* browser_cmd,
                        const char* dll) {
  int port = 0, listener = Listen(&port);
  if (listener < 0) return fprintf(stderr, "no loopback listener\n"), 0;
  int ok = StartQuillentSetter(q, quillent, fake_cmd, browser_cmd, dll, listener, port) && SetAndRead(q, 1) &&
           StartBaselineSetter(b, baseline, q->report, "", listener, port) &&
           (!free_side || StartQuillentSetter(free_side, quillent, fake_cmd, NULL, dll, listener, port)) &&
           (!shared || StartBaselineSetter(shared, baseline, q->report, "shared", listener, port));
  close(listener);
  if (free_side) free_side->report = q->report;
  for (int i = 0; ok && i < 300; ++i)
    ok = SetAndRead(q, 1) && SetAndRead(b, 1) && (!free_side || SetAndRead(free_side, 1)) &&
         (!shared || SetAndRead(shared, 1));
  return ok || (fprintf(stderr, "a warm-up cookie was not reported\n"), 0);
}

// One cookie at a time on two sides, the first of each pair alternating.
static int Singles(int pairs, uint32_t one, CookieSide* x, CookieSide* y, double* xs, double* ys) {
  for (int i = 0; i < pairs; ++i) {
    if (i & 1) {
      xs[i] = SetAndReadUs(x, one);
      ys[i] = SetAndReadUs(y, one);
    } else {
      ys[i] = SetAndReadUs(y, one);
      xs[i] = SetAndReadUs(x, one);
    }
    if (xs[i] < 0 || ys[i] < 0) return fprintf(stderr, "cookie %d was not reported\n", i), 0;
  }
  return 1;
}

// Rounds of `burst` cookies at once on two sides, the first of each pair
// alternating: the time per report of each round into xs and ys.
static int Bursts(int rounds, int burst, uint32_t kind, CookieSide* x, CookieSide* y, double* xs, double* ys) {
  for (int i = 0; i < rounds; ++i) {
    double tx, ty;
    if (i & 1) {
      tx = SetAndReadUs(x, (uint32_t)burst | kind);
      ty = SetAndReadUs(y, (uint32_t)burst | kind);
    } else {
      ty = SetAndReadUs(y, (uint32_t)burst | kind);
      tx = SetAndReadUs(x, (uint32_t)burst | kind);
    }
    if (tx < 0 || ty < 0) return fprintf(stderr, "burst %d was not reported whole\n", i), 0;
    xs[i] = tx / burst, ys[i] = ty / burst;
  }
  return 1;
}

// From an strace log (strace -f -y) of a host whose messages go down the
// pipe with inode ino: the write and fsync calls on that pipe, and the
// requests to the Wine server (writes to its other pipes) that the thread
// writing the last `reports` messages made from the flush before the first
// of them to the flush of the last: what a report costs beside its writes.
static void CountPipeCalls(const char* log, unsigned long ino, int reports, int* writes, int* flushes,
                           int* requests) {
  char tag[64], line[1024];
  snprintf(tag, sizeof(tag), "<pipe:[%lu]>", ino);
  *writes = *flushes = *requests = 0;
  long number = 0, *flush_at = calloc(1 << 16, sizeof(long));
  int writer = 0;
  FILE* f = fopen(log, "r");
  while (f && fgets(line, sizeof(line), f)) {
    ++number;
    if (!strstr(line, tag)) continue;
    if (strstr(line, "fsync(")) {
      if (*flushes < (1 << 16)) flush_at[*flushes] = number;
      ++*flushes;
      writer = atoi(line);
    } else if (strstr(line, "write(") || strstr(line, "writev(")) {
      ++*writes;
    }
  }
  if (f && *flushes > reports && *flushes <= (1 << 16)) {
    long from = flush_at[*flushes - reports - 1], to = flush_at[*flushes - 1];
    rewind(f);
    for (number = 0; fgets(line, sizeof(line), f);) {
      if (++number <= from || number > to || atoi(line) != writer || strstr(line, tag)) continue;
      if ((strstr(line, "write(") || strstr(line, "writev(")) && strstr(line, "<pipe:[")) ++*requests;
    }
  }
  if (f) fclose(f);
  free(flush_at);
}

// The calls each message costs on the host's side of the pipe, both hosts
// under strace, over `reports` single reports of cookies the store refuses
// at once (its own requests, the same on both sides, left out).
static int CookieCalls(int reports, const char* quillent, const char* baseline, const char* fake_cmd,
                       const char* browser_cmd, const char* dll) {
  if (system("command -v strace >/dev/null 2>&1")) return printf("no strace here: calls per message not counted\n"), 0;
  char qlog[] = "/tmp/pipe_bench_strace_q.XXXXXX", blog[] = "/tmp/pipe_bench_strace_b.XXXXXX";
  int qfd = mkstemp(qlog), bfd = mkstemp(blog);
  if (qfd < 0 || bfd < 0) return fprintf(stderr, "no strace log\n"), 1;
  close(qfd), close(bfd);
  static const char kTrace[] = "strace -f -qq -y -e trace=write,writev,pwrite64,fsync,fdatasync -e signal=none -o";
  char *qcmd, *bcmd;
  if (asprintf(&qcmd, "%s %s %s", kTrace, qlog, quillent) < 0 || asprintf(&bcmd, "%s %s %s", kTrace, blog, baseline) < 0)
    return 1;
  CookieSide q, b;
  if (!StartSetters(&q, &b, NULL, NULL, qcmd, bcmd, fake_cmd, browser_cmd, dll)) return 1;
  for (int i = 0; i < reports; ++i)
    if (!SetAndRead(&q, 1 | kRefused) || !SetAndRead(&b, 1 | kRefused))
      return fprintf(stderr, "a cookie was not reported\n"), 1;
  struct stat qs, bs;
  fstat(q.host.from, &qs), fstat(b.host.from, &bs);
  StopSetter(&q), StopSetter(&b);
  int qw, qf, qr, bw, bf, br;
  CountPipeCalls(qlog, (unsigned long)qs.st_ino, reports, &qw, &qf, &qr);
  CountPipeCalls(blog, (unsigned long)bs.st_ino, reports, &bw, &bf, &br);
  unlink(qlog), unlink(blog);
  if (!qw || !bw) return fprintf(stderr, "strace saw no writes on the hosts' pipes\n"), 1;
  printf("calls on the browser's pipe, strace: quillent %d writes and %d fsyncs for %d messages; "
         "baseline %d writes and %d fsyncs for %d messages\n", qw, qf, q.messages, bw, bf, b.messages);
  double qwm = (double)qw / q.messages, bwm = (double)bw / b.messages;
  double qfm = (double)qf / q.messages, bfm = (double)bf / b.messages;
  printf("RESULT|pipes/cookie_report_writes|calls|%.2f|%.2f|%.2f|%.2f|%.2f|-\n", qwm, qwm, bwm, bwm, qwm / bwm);
  if (bf)
    printf("RESULT|pipes/cookie_report_flushes|calls|%.2f|%.2f|%.2f|%.2f|%.2f|-\n", qfm, qfm, bfm, bfm, qfm / bfm);
  // The baseline's are those of waiting for the next request on its socket.
  double qrr = (double)qr / reports, brr = (double)br / reports;
  printf("Wine server requests of the reporting thread, %d reports: quillent %d, baseline %d\n", reports, qr, br);
  printf("RESULT|pipes/cookie_report_server_requests|calls|%.2f|%.2f|%.2f|%.2f|%.2f|-\n", qrr, qrr, brr, brr,
         brr > 0 ? qrr / brr : 0);
  return 0;
}

static int Cookie(int pairs, int burst, const char* quillent, const char* baseline, const char* fake_cmd,
                  const char* browser_cmd, const char* dll) {
  CookieSide q, b, free_side, shared;
  if (!StartSetters(&q, &b, &free_side, &shared, quillent, baseline, fake_cmd, browser_cmd, dll)) return 1;
  double *qs = calloc((size_t)pairs, sizeof(double)), *bs = calloc((size_t)pairs, sizeof(double));
  double *qx = calloc((size_t)pairs, sizeof(double)), *bx = calloc((size_t)pairs, sizeof(double));
  if (!Singles(pairs, 1, &q, &b, qs, bs) || !Singles(pairs, 1 | kRefused, &q, &b, qx, bx)) return 1;
  int rounds = pairs / burst < 20 ? 20 : pairs / burst;
  double *qr = calloc((size_t)rounds, sizeof(double)), *br = calloc((size_t)rounds, sizeof(double));
  double *qrx = calloc((size_t)rounds, sizeof(double)), *brx = calloc((size_t)rounds, sizeof(double));
  double *qfx = calloc((size_t)rounds, sizeof(double)), *bfx = calloc((size_t)rounds, sizeof(double));
  double *fe = calloc((size_t)rounds, sizeof(double)), *fs = calloc((size_t)rounds, sizeof(double));
  if (!Bursts(rounds, burst, 0, &q, &b, qr, br) || !Bursts(rounds, burst, kRefused, &q, &b, qrx, brx) ||
      !Bursts(rounds, burst, kRefused, &free_side, &b, qfx, bfx) || !Bursts(rounds, burst, kRefused, &b, &shared, fe, fs))
    return 1;
  uint32_t report = q.report;
  int others = q.other_messages;
  StopSetter(&q), StopSetter(&b), StopSetter(&free_side), StopSetter(&shared);

  printf("cookie report over Linux pipes (%u bytes), %d pairs; %d messages that were no report\n", report, pairs,
         others);
  printf("a cookie the store takes: quillent p50 %.1f us, baseline p50 %.1f us\n", Percentile(qs, pairs, 50),
         Percentile(bs, pairs, 50));
  PrintResult("pipes/cookie_report", "us", qs, bs, pairs, NULL);
  printf("a cookie the store refuses at once: quillent p50 %.1f us, baseline p50 %.1f us\n",
         Percentile(qx, pairs, 50), Percentile(bx, pairs, 50));
  PrintResult("pipes/cookie_report_refused", "us", qx, bx, pairs, NULL);
  char name[96];
  const char* kinds[] = {"", "_refused", "_refused_unattached"};
  const char* texts[] = {"", " (refused)", " (refused, the frame not attached)"};
  double* sides[][2] = {{qr, br}, {qrx, brx}, {qfx, bfx}};
  for (int k = 0; k < 3; ++k) {
    double qm = Percentile(sides[k][0], rounds, 50), bm = Percentile(sides[k][1], rounds, 50);
    printf("%d cookies at once%s, %d rounds: quillent %.0f reports/s, baseline %.0f reports/s\n", burst, texts[k],
           rounds, 1e6 / qm, 1e6 / bm);
    snprintf(name, sizeof(name), "pipes/cookie_burst_%d%s_per_report", burst, kinds[k]);
    PrintResult(name, "us", sides[k][0], sides[k][1], rounds, NULL);
    // Reports a second: the slowest round's and the median round's.
    snprintf(name, sizeof(name), "pipes/cookie_burst_%d%s_rate", burst, kinds[k]);
    printf("RESULT|%s|reports/s|%.0f|%.0f|-|-|-|-\n", name, 1e6 / Percentile(sides[k][0], rounds, 100), 1e6 / qm);
  }
  // What quillent adds to a report (the hook, the message, its lock), with
  // neither the store's work nor a wake-up in it: the difference per report
  // of refused bursts, of the minimums and of the medians.
  printf("RESULT|pipes/cookie_report_own_cost|us|%.2f|%.2f|-|-|-|-\n",
         Percentile(qrx, rounds, 0) - Percentile(brx, rounds, 0), Percentile(qrx, rounds, 50) - Percentile(brx, rounds, 50));
  printf("RESULT|pipes/cookie_report_own_cost_unattached|us|%.2f|%.2f|-|-|-|-\n",
         Percentile(qfx, rounds, 0) - Percentile(bfx, rounds, 0), Percentile(qfx, rounds, 50) - Percentile(bfx, rounds, 50));
  // What the flush of each message costs: the baseline as it is against the
  // baseline whose messages of one burst share a flush after the last.
  snprintf(name, sizeof(name), "pipes/cookie_burst_%d_flush_each_over_shared", burst);
  PrintResult(name, "us", fe, fs, rounds, NULL);
  printf("a flush per message rather than one per burst: %+.2f us a message\n",
         Percentile(fe, rounds, 50) - Percentile(fs, rounds, 50));
  return 0;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 11 && !strcmp(argv[1], "update"))
    return Update(atoi(argv[2]) < 1 ? 1 : atoi(argv[2]), argv[3], argv[4], argv[5], argv[6], argv[7], argv[8],
                  atof(argv[9]), argv[10]);
  if (argc == 6 && !strcmp(argv[1], "trial"))
    return TrialTimes(atoi(argv[2]) < 1 ? 1 : atoi(argv[2]), argv[3], argv[4], argv[5]);
  if (argc == 9 && !strcmp(argv[1], "cookie")) {
    int pairs = atoi(argv[2]) < 3 ? 3 : atoi(argv[2]), burst = atoi(argv[3]) < 2 ? 2 : atoi(argv[3]);
    int failed = Cookie(pairs, burst, argv[4], argv[5], argv[6], argv[7], argv[8]);
    return failed ? failed : CookieCalls(200, argv[4], argv[5], argv[6], argv[7], argv[8]);
  }
  if (argc != 5) {
    fprintf(stderr, "usage: pipe_bench ping|start COUNT QUILLENT_CMD BASELINE_CMD\n");
    return 2;
  }
  int count = atoi(argv[2]);
  if (count < 3) count = 3;
  char* baseline = SizedBaseline(argv[3], argv[4]);
  if (!baseline) return fprintf(stderr, "quillent.exe gave no answer\n"), 1;
  if (!strcmp(argv[1], "ping")) return Ping(count, argv[3], baseline);
  if (!strcmp(argv[1], "start")) return StartTimes(count, argv[3], baseline);
  fprintf(stderr, "unknown measure %s\n", argv[1]);
  return 2;
}
