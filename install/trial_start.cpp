#include "install/trial_start.h"

#include <windows.h>

#include <cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/install_places.h"
#include "util/scoped_handle.h"

const wchar_t kTrialSwitch[] = L"trial";

namespace {

const int kTrialSessionId = 1;
// A ping's answer is a few dozen bytes.
const uint32_t kLongestAnswer = 64 * 1024;

std::string Framed(const std::string& body) {
  uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + body;
}

// One end for this process, one inheritable end for the program.
bool MakePipe(bool program_reads, ScopedHandle* own, ScopedHandle* program_end) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
  own->Reset(program_reads ? write : read);
  program_end->Reset(program_reads ? read : write);
  return ::SetHandleInformation(own->get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// The pipe the program answers through: this process's end is read with a
// wait, so that the answer is taken the moment it comes; the program's end
// is inheritable. A name someone else already holds is no pipe of ours.
bool MakeAnswerPipe(ScopedHandle* own, ScopedHandle* program_end) {
  static LONG serial = 0;
  const std::wstring name = L"\\\\.\\pipe\\quillent-trial-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::InterlockedIncrement(&serial)) + L"-" +
                            std::to_wstring(::GetTickCount());
  own->Reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                kLongestAnswer, 0, nullptr));
  if (!own->valid()) return false;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  program_end->Reset(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return program_end->valid();
}

// A job that ends every process in it once its last handle closes: when
// the trial is over, and when this process ends (the system closes its
// handles however it ends). Not inherited: nothing the program starts can
// keep it open.
bool MakeTrialJob(ScopedHandle* job) {
  job->Reset(::CreateJobObjectW(nullptr, nullptr));
  if (!job->valid()) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  return ::SetInformationJobObject(job->get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)) !=
         FALSE;
}

// Ends everything still running in the job and waits (bounded) until it
// is empty: nothing started by the trial outlives it.
void EndJob(HANDLE job) {
  ::TerminateJobObject(job, 1);
  const DWORD kRetryMs = 10;
  for (DWORD waited = 0; waited < kTrialEndMs; waited += kRetryMs) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                     nullptr) ||
        accounting.ActiveProcesses == 0) {
      return;
    }
    ::Sleep(kRetryMs);
  }
}

// The program inherits its two pipe ends and nothing else of this
// process's (not the browser's pipes of the running host). It runs in
// `job` from its first instruction on.
bool StartProgram(const FilePath& exe, HANDLE input, HANDLE output, HANDLE job, ScopedHandle* process) {
  std::wstring command =
      L"\"" + exe.value() + L"\" chrome-extension://" + kExtensionId + L"/ /" + kTrialSwitch;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  const FilePath folder = exe.ParentPath();

  STARTUPINFOEXW info = {};
  info.StartupInfo.cb = sizeof(info.StartupInfo);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input;
  info.StartupInfo.hStdOutput = output;
  info.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
  HANDLE inherited[] = {input, output};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  DWORD flags = CREATE_SUSPENDED;
  if (size > 0) {
    info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (::InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) &&
        ::UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                    sizeof(inherited), nullptr, nullptr)) {
      info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }
  PROCESS_INFORMATION started = {};
  // A program that crashes ends there and then, without a crash dialog
  // or debugger keeping it (and its file) alive until the bound. The
  // program inherits the error mode it is started with.
  const UINT error_mode = ::SetErrorMode(0);
  ::SetErrorMode(error_mode | SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
  BOOL ok = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             folder.c_str(), &info.StartupInfo, &started);
  ::SetErrorMode(error_mode);
  if (flags & EXTENDED_STARTUPINFO_PRESENT) ::DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!ok) return false;
  process->Reset(started.hProcess);
  ScopedHandle thread(started.hThread);
  // A program outside the job could outlive the trial: it never runs.
  if (!::AssignProcessToJobObject(job, started.hProcess) || ::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, kTrialEndMs);
    return false;
  }
  return true;
}

// One read from the answer pipe, waiting at most `wait_ms`: the bytes read,
// 0 when nothing came in time, -1 when the pipe broke (the program and
// everything it started let go of its end) or failed.
long ReadWithin(HANDLE pipe, HANDLE event, char* buffer, DWORD size, DWORD wait_ms) {
  OVERLAPPED pending = {};
  pending.hEvent = event;
  DWORD read = 0;
  if (!::ReadFile(pipe, buffer, size, &read, &pending)) {
    if (::GetLastError() != ERROR_IO_PENDING) return -1;
    if (::WaitForSingleObject(event, wait_ms) != WAIT_OBJECT_0) {
      // The buffer is this caller's: the read is over before it returns.
      ::CancelIo(pipe);
      if (!::GetOverlappedResult(pipe, &pending, &read, TRUE)) return ::GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
      return static_cast<long>(read);
    }
    if (!::GetOverlappedResult(pipe, &pending, &read, FALSE)) return -1;
  }
  return static_cast<long>(read);
}

// The first frame the program writes, within the bound. Ends early when
// the program ends without writing one: its end of the pipe breaks then.
bool ReadFirstFrame(HANDLE from_program, std::string* body) {
  ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  std::string got;
  char buffer[4096];
  const DWORD started = ::GetTickCount();
  for (;;) {
    const DWORD waited = ::GetTickCount() - started;
    if (waited >= kTrialAnswerMs) return false;
    const long read = ReadWithin(from_program, event.get(), buffer, sizeof(buffer), kTrialAnswerMs - waited);
    if (read < 0) return false;
    got.append(buffer, static_cast<size_t>(read));
    if (got.size() < sizeof(uint32_t)) continue;
    uint32_t length = 0;
    memcpy(&length, got.data(), sizeof(length));
    if (length > kLongestAnswer) return false;
    if (got.size() >= sizeof(length) + length) {
      body->assign(got, sizeof(length), length);
      return true;
    }
  }
}

bool IsPingAnswer(const std::string& body) {
  cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
  if (!root) return false;
  const cJSON* action = cJSON_GetObjectItemCaseSensitive(root, "action");
  const cJSON* session = cJSON_GetObjectItemCaseSensitive(root, "session_id");
  const cJSON* ret = cJSON_GetObjectItemCaseSensitive(root, "ret");
  const cJSON* version = cJSON_GetObjectItemCaseSensitive(root, "version");
  bool answer = cJSON_IsObject(root) && cJSON_IsString(action) &&
                std::string(action->valuestring) == "client_common_response" && cJSON_IsNumber(session) &&
                session->valueint == kTrialSessionId && cJSON_IsString(ret) && cJSON_IsString(version);
  cJSON_Delete(root);
  return answer;
}

// Closing its input ends a host, with extension mode's exit code. One that
// does not end in time is killed; one that crashes on the way out (as it
// would each time the browser leaves) ends with another code. Either is
// no host to install.
bool EndProgram(ScopedHandle* to_program, HANDLE process) {
  to_program->Reset(nullptr);
  DWORD code = 0;
  if (::WaitForSingleObject(process, kTrialEndMs) == WAIT_OBJECT_0)
    return ::GetExitCodeProcess(process, &code) && code == kHostExitCode;
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, kTrialEndMs);
  return false;
}

}  // namespace

bool TrialStartAnswersPing(const FilePath& exe) {
  ScopedHandle to_program, program_input, from_program, program_output;
  if (!MakePipe(true, &to_program, &program_input) || !MakeAnswerPipe(&from_program, &program_output))
    return false;
  ScopedHandle job;
  if (!MakeTrialJob(&job)) return false;
  ScopedHandle process;
  if (!StartProgram(exe, program_input.get(), program_output.get(), job.get(), &process)) return false;
  // Only the program holds these now: its end closes its pipe.
  program_input.Reset(nullptr);
  program_output.Reset(nullptr);

  // A few dozen bytes: the pipe takes them whole, so the write never waits.
  const std::string ping =
      Framed("{\"action\":\"host_ping\",\"session_id\":" + std::to_string(kTrialSessionId) + "}");
  DWORD wrote = 0;
  std::string answer;
  bool answered = ::WriteFile(to_program.get(), ping.data(), static_cast<DWORD>(ping.size()), &wrote, nullptr) &&
                  wrote == ping.size() && ReadFirstFrame(from_program.get(), &answer) &&
                  IsPingAnswer(answer);
  const bool ended_well = EndProgram(&to_program, process.get());
  EndJob(job.get());
  return answered && ended_well;
}
