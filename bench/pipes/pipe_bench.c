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
// Each CMD is a shell command line (run with /bin/sh -c "exec CMD"); Wine's
// environment (WINEPREFIX, DISPLAY) is the caller's. The baseline's command
// gets the size of quillent's answer as its last argument, so that it writes
// as many bytes. Prints RESULT lines.
// Built natively (cc), not for Windows: the point is the Linux side.
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 11 && !strcmp(argv[1], "update"))
    return Update(atoi(argv[2]) < 1 ? 1 : atoi(argv[2]), argv[3], argv[4], argv[5], argv[6], argv[7], argv[8],
                  atof(argv[9]), argv[10]);
  if (argc == 6 && !strcmp(argv[1], "trial"))
    return TrialTimes(atoi(argv[2]) < 1 ? 1 : atoi(argv[2]), argv[3], argv[4], argv[5]);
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
