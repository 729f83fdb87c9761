#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "syschild.h"

namespace {

bool makescratch(std::string *folder) {
  char temp[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length > MAX_PATH) return false;
  for (unsigned serial = 0; serial < 1000; ++serial) {
    const std::string path = std::string(temp) + "qdbmcheck-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount()) + "-" + std::to_string(serial);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      *folder = path;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

/* One argument as the C runtime splits a command line: quoted, with the backslashes before a
 * quote (and before the closing quote) doubled. */
void quoteargument(std::string *line, const char *argument) {
  *line += " \"";
  std::size_t backslashes = 0;
  for (const char *c = argument; *c != '\0'; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    if (*c == '"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, '\\');
    backslashes = 0;
    *line += *c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

/* The words for the exception codes a crashing library most likely ends with. */
const char *exceptionwords(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    default: return "exception";
  }
}

LONG WINAPI endwithcode(EXCEPTION_POINTERS *exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void closeall(HANDLE *handles, int count) {
  for (int i = 0; i < count; ++i) {
    if (handles[i] != nullptr && handles[i] != INVALID_HANDLE_VALUE) CloseHandle(handles[i]);
  }
}

}  // namespace

int syschildrun(syschildtask, int, const char *const *childarguments, int seconds, char *answer,
                int size) {
  const std::size_t room = static_cast<std::size_t>(size);
  char program[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length > MAX_PATH) {
    std::snprintf(answer, room, "the program's own path is unknown");
    return syschildnotstarted;
  }
  std::string folder;
  if (!makescratch(&folder)) {
    std::snprintf(answer, room, "no scratch folder: error %lu", GetLastError());
    return syschildnotstarted;
  }
  std::string commandline = "\"" + std::string(program) + "\"";
  for (const char *const *argument = childarguments; *argument != nullptr; ++argument) {
    quoteargument(&commandline, *argument);
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readend = nullptr, writeend = nullptr, input = nullptr, errors = nullptr;
  CreatePipe(&readend, &writeend, &inherit, 0);
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
  input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_EXISTING, 0, nullptr);
  /* The child's standard error is this program's, so that what a library says there shows. */
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                       &errors, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    errors = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeend;
  startup.hStdError = errors;
  /* The child is one job, ended whole when the job is closed, so that a hung child leaves
   * nothing running. */
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  const BOOL started =
      readend != nullptr &&
      CreateProcessA(program, commandline.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                     folder.c_str(), &startup, &process);
  const DWORD starterror = GetLastError();
  HANDLE passed[] = {writeend, input, errors};
  closeall(passed, 3);
  int outcome = syschildnotstarted;
  if (!started) {
    std::snprintf(answer, room, "%s did not start: error %lu", program, starterror);
  } else {
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    /* The answer is one short line, which the pipe holds until the child has ended. */
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000);
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0) {
      TerminateJobObject(job, 1);
      /* In case the job could not take it (a job inside a job needs Windows 8). */
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10 * 1000);
      std::snprintf(answer, room, "no answer in %d s", seconds);
      outcome = syschildtimedout;
    } else if (!GetExitCodeProcess(process.hProcess, &code)) {
      std::snprintf(answer, room, "no exit code: error %lu", GetLastError());
      outcome = syschildexited;
    } else if (code >= 0xC0000000 || code == EXCEPTION_BREAKPOINT) {
      std::snprintf(answer, room, "%s, exception 0x%08lX", exceptionwords(code), code);
      outcome = syschildcrashed;
    } else if (code != 0) {
      std::snprintf(answer, room, "status %lu", code);
      outcome = syschildexited;
    } else {
      std::string got;
      char buffer[512];
      DWORD n = 0;
      while (ReadFile(readend, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
      /* Text mode wrote a line feed as CR LF; the answer is the line without either. */
      while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
      std::snprintf(answer, room, "%s", got.c_str());
      outcome = syschildanswered;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  HANDLE owned[] = {readend, job};
  closeall(owned, 2);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return outcome;
}

void syschildbegin(void) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endwithcode);
}
