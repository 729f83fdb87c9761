#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "syschild.h"
#include "syssignal.h"
#include "syswide_win32.h"

namespace {

/* The hidden first argument of a child started again: ENTRY HANDLE ARGUMENT... follow it. */
const char syschildoption[] = "--syschild";

/* The job of the child that runs, for the console's handler, which runs on a thread of its
 * own, and the event it took. */
HANDLE volatile syschildjob = nullptr;
volatile LONG syschildevent = 0;

BOOL WINAPI syschildinterrupted(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  InterlockedCompareExchange(&syschildevent, 1, 0);
  if (HANDLE job = syschildjob) TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
  /* The other thread cleans up and ends the process. */
  for (;;) Sleep(INFINITE);
}

bool syschildscratch(std::wstring *folder) {
  wchar_t temp[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH + 1) return false;
  for (unsigned serial = 0; serial < 1000; ++serial) {
    const std::wstring path = std::wstring(temp) + L"qdbmcheck-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(serial);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      *folder = path;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

/* One argument as the C runtime and CommandLineToArgvW split a command line: quoted, with the
 * backslashes before a quote (and before the closing quote) doubled. */
void syschildquote(std::wstring *line, const std::wstring &argument) {
  *line += L" \"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

/* The words for the exception codes a crashing library most likely ends with. */
const char *syschildexception(DWORD code) {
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

/* A child's unhandled exception ends it at once with its code, instead of a debugger or an
 * error report. */
LONG WINAPI syschildendwithcode(EXCEPTION_POINTERS *exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void syschildclose(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

/* Starts the child in the folder, suspended, in the job; the answer comes through answer,
 * standard output through output. */
bool syschildstart(const std::wstring &program, const std::wstring &commandline,
                   const std::wstring &folder, HANDLE answer, HANDLE output, HANDLE job,
                   PROCESS_INFORMATION *process) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  /* Standard input the null device; standard error goes where standard output goes, so that
   * what a library says there stays out of a report read with both. */
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::wstring line = commandline;
  /* CreateProcess takes no program path of MAX_PATH or more. From the program's own folder
   * as the working directory its bare name does (Wine); where that folder cannot be the
   * working directory, the path's short form, if the file system keeps short names. */
  std::wstring application = program, was;
  if (program.size() >= MAX_PATH) {
    const std::size_t slash = program.rfind(L'\\');
    std::wstring here(32768, L'\0');
    here.resize(GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data()));
    if (slash != std::wstring::npos && !here.empty() &&
        SetCurrentDirectoryW(program.substr(0, slash + 1).c_str())) {
      application = program.substr(slash + 1);
      was = here;
    } else {
      std::wstring shorter(program.size() + 1, L'\0');
      const DWORD n =
          GetShortPathNameW(program.c_str(), shorter.data(), static_cast<DWORD>(shorter.size()));
      if (n > 0 && n < shorter.size()) application.assign(shorter.data(), n);
    }
  }
  const BOOL started = SetHandleInformation(answer, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
                       SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
                       CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, folder.c_str(), &startup, process);
  const DWORD error = GetLastError();
  if (!was.empty()) SetCurrentDirectoryW(was.c_str());
  syschildclose(input);
  if (started) AssignProcessToJobObject(job, process->hProcess);
  SetLastError(error);
  return started != 0;
}

/* Reads a pipe to its end, into the string unless it is null. */
void syschildread(HANDLE from, std::string *into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (into != nullptr) into->append(buffer, n);
  }
}

/* Waits for the child, its answer read meanwhile by another thread and its standard output
 * by a third, which drops it: a pipe to nowhere, as a library may write much there (Wine's
 * null device takes each write slowly). At the limit the job ends, and once the child has
 * ended, whatever it left in the job ends with it. */
syschildresult syschildwait(PROCESS_INFORMATION *process, HANDLE readend, HANDLE outputend,
                            HANDLE job, int seconds) {
  std::string got;
  std::thread reader(syschildread, readend, &got);
  std::thread dropper(syschildread, outputend, nullptr);
  ResumeThread(process->hThread);
  const DWORD waited = WaitForSingleObject(process->hProcess, static_cast<DWORD>(seconds) * 1000);
  TerminateJobObject(job, 1);
  if (waited != WAIT_OBJECT_0) {
    /* In case the job could not take it (a job inside a job needs Windows 8). */
    TerminateProcess(process->hProcess, 1);
    WaitForSingleObject(process->hProcess, 10 * 1000);
  }
  reader.join();
  dropper.join();
  syschildresult result{syschildexited, 0, std::string()};
  DWORD code = 0;
  int ended = syschildexited;
  std::string ending;
  if (waited != WAIT_OBJECT_0) {
    ended = syschildtimedout;
  } else if (!GetExitCodeProcess(process->hProcess, &code)) {
    ending = "no exit code: error " + std::to_string(GetLastError());
  } else if (code >= 0xC0000000 || code == EXCEPTION_BREAKPOINT) {
    char words[96];
    std::snprintf(words, sizeof words, "%s, exception 0x%08lX", syschildexception(code), code);
    ended = syschildcrashed;
    ending = words;
  } else if (code == 0) {
    ended = syschildanswered;
  } else {
    ending = "status " + std::to_string(code);
  }
  /* A whole answer stands, however the child ended after it: as the library was unloaded. */
  if (syschildunpack(got, &result)) {
    result.outcome = syschildanswered;
    result.afterward = ended;
    result.afterwords =
        ended == syschildtimedout ? "no end in " + std::to_string(seconds) + " s" : ending;
  } else if (ended == syschildtimedout) {
    result.outcome = syschildtimedout;
    result.answer = "no answer in " + std::to_string(seconds) + " s";
  } else {
    result.outcome = ended == syschildanswered ? syschildexited : ended;
    result.answer = ended == syschildanswered ? "status 0" : ending;
  }
  return result;
}

}  // namespace

syschildresult syschildrun(const syschildentry &entry, const std::vector<std::string> &arguments,
                           int seconds) {
  syschildresult result{syschildnotstarted, 0, std::string()};
  const std::wstring program = sysmodulepath(nullptr);
  if (program.empty()) {
    result.answer = "the program's own path is unknown";
    return result;
  }
  std::wstring folder;
  if (!syschildscratch(&folder)) {
    result.answer = "no scratch folder: error " + std::to_string(GetLastError());
    return result;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
  HANDLE readend = nullptr, writeend = nullptr, outputread = nullptr, outputwrite = nullptr;
  /* The child is one job, ended whole when the job is closed, so that nothing it started runs
   * on. */
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  syschildevent = 0;
  syschildjob = job;
  SetConsoleCtrlHandler(syschildinterrupted, TRUE);
  if (!CreatePipe(&readend, &writeend, &plain, 0) ||
      !CreatePipe(&outputread, &outputwrite, &plain, 0)) {
    result.answer = "no pipe: error " + std::to_string(GetLastError());
    syschildclose(writeend);
  } else {
    std::wstring commandline = L"\"" + program + L"\"";
    syschildquote(&commandline, syswide(syschildoption));
    syschildquote(&commandline, syswide(entry.name));
    syschildquote(&commandline, std::to_wstring(static_cast<unsigned long long>(
                                    reinterpret_cast<std::uintptr_t>(writeend))));
    for (const std::string &argument : arguments) syschildquote(&commandline, syswide(argument));
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    const bool started =
        syschildstart(program, commandline, folder, writeend, outputwrite, job, &process);
    const DWORD error = GetLastError();
    /* The child holds its own copies; without these the reads end when the child does. */
    syschildclose(writeend);
    syschildclose(outputwrite);
    if (!started) {
      result.answer = sysutf8(program) + " did not start: error " + std::to_string(error);
    } else {
      result = syschildwait(&process, readend, outputread, job, seconds);
      syschildclose(process.hThread);
      syschildclose(process.hProcess);
    }
  }
  syschildclose(readend);
  syschildclose(outputread);
  syschildjob = nullptr;
  syschildclose(job);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder), ignored);
  SetConsoleCtrlHandler(syschildinterrupted, FALSE);
  if (syschildevent != 0) syssignalfinish(0);
  return result;
}

int syschildserve(const std::vector<std::string> &arguments, const syschildentry *entries,
                  int count) {
  if (arguments.size() < 3 || arguments[0] != syschildoption) return -1;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(syschildendwithcode);
  HANDLE answer = reinterpret_cast<HANDLE>(
      static_cast<std::uintptr_t>(std::strtoull(arguments[2].c_str(), nullptr, 10)));
  const syschildentry *entry = syschildfind(arguments[1], entries, count);
  if (entry == nullptr) return 2; /* no such work: the parent says how the child ended */
  std::string words;
  const int verdict =
      entry->work(std::vector<std::string>(arguments.begin() + 3, arguments.end()), &words);
  const std::string packed = syschildpack(verdict, words);
  const char *at = packed.data();
  std::size_t left = packed.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(answer, at, static_cast<DWORD>(left), &n, nullptr) || n == 0) return 3;
    at += n;
    left -= n;
  }
  CloseHandle(answer);
  /* The library stays loaded, and is unloaded as the process exits, as chunktest's would be:
   * the parent tells a crash then from the work's. */
  return 0;
}
