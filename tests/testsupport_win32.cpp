/*
 * Runs programs for the tests on Windows and answers questions about paths, folders and loaded
 * modules. Both testrun and testpauseoutput go through spawn, which starts the program suspended,
 * puts it in a job, lets it run, and collects its output and errors through two pipes drained on
 * threads. The text comes back with LF line ends, together with the exit code or the reason there
 * is none. Paths for the wide system calls pass through wide, and results come back through utf8.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "testsupport.h"

namespace {

/* The tests' paths are UTF-8, as the programs' are; the system takes UTF-16. */
std::wstring wide(const std::string &utf8) {
  // An empty string has to be answered here, because the conversion call treats a length of 0 as
  // an error. Otherwise the first call measures and the second fills: the two bytes of "é" give n
  // = 1.
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  return text;
}

std::string utf8(const wchar_t *text, std::size_t length) {
  if (length == 0) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes.data(), n, nullptr,
                      nullptr);
  return bytes;
}

bool samename(const std::string &entry, const std::string &name) {
  // The '=' must stand right after the name, so PATH matches "Path=x" but not "PATHEXT=x", which
  // has an E there. The size test comes first and keeps the index inside the entry.
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

/* The test's own environment with the given entries put in place of any of the same name. */
std::string environmentblock(const std::vector<std::string> &added) {
  std::vector<std::string> entries;
  if (char *strings = GetEnvironmentStringsA()) {
    for (const char *entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
      entries.push_back(entry);
    }
    FreeEnvironmentStringsA(strings);
  }
  for (const std::string &entry : added) {
    // The search for '=' starts at 1 because Windows keeps entries whose names begin with that
    // sign: "=C:=C:\work" has the name "=C:", where a search from 0 would give an empty name.
    const std::string name = entry.substr(0, entry.find('=', 1));
    for (std::size_t i = 0; i < entries.size();) {
      if (samename(entries[i], name)) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    entries.push_back(entry);
  }
  std::string block;
  // Each entry ends with a NUL and one more NUL ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
  for (const std::string &entry : entries) block += entry + '\0';
  return block + '\0';
}

/* Text mode wrote each LF as CR LF; each CR LF is read back as LF. */
std::string fromtextmode(const std::string &raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before an LF is dropped, so "a\r\r\nb" gives "a\r\nb" and a CR at the
    // very end stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

/* Runs the command line in the folder. The run is one job, so that on a time-out the command
 * interpreter that the program started ends with it, and with it the last writer of the pipe. */
testresult spawn(const std::string &application, const std::string &commandline,
                 const std::string &folder, const testoptions &options) {
  testresult result{-1, 0, std::string(), std::string()};
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readend = nullptr, writeend = nullptr;
  if (!CreatePipe(&readend, &writeend, &inherit, 0)) std::abort();
  // Both ends were created inheritable; the read end is taken back so that the child gets only the
  // end it writes to.
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
  HANDLE errorread = nullptr, errorwrite = nullptr;
  if (!CreatePipe(&errorread, &errorwrite, &inherit, 0)) std::abort();
  SetHandleInformation(errorread, HANDLE_FLAG_INHERIT, 0);
  /* The null device, not an empty pipe: the interpreter's PAUSE waits for a pipe to close. */
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeend;
  startup.hStdError = errorwrite;
  std::string environment = environmentblock(options.environment);
  PROCESS_INFORMATION process;
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  std::wstring line = wide(commandline);
  std::wstring program = wide(application), was;
  const std::wstring where = wide(folder);
  /* A program path of MAX_PATH or more starts by its bare name from its own folder (Wine takes
   * no longer path). */
  const std::size_t slash = program.find_last_of(L"\\/");
  if (program.size() >= MAX_PATH && slash != std::wstring::npos) {
    std::wstring here(32768, L'\0');
    // The call returns the length without the terminator, or 0 on failure. An empty result leaves
    // the folder and the program path as they are, and a non-empty `was` later tells that the
    // folder must be changed back.
    here.resize(GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data()));
    if (!here.empty() && SetCurrentDirectoryW(program.substr(0, slash + 1).c_str())) {
      program = program.substr(slash + 1);
      was = here;
    }
  }
  // CreateProcessW may write into the command line, hence the mutable buffer. With no application
  // given, the program is taken from the first word of the command line. The environment block is
  // in the narrow form, so no Unicode environment flag is passed.
  const BOOL started =
      CreateProcessW(application.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                     TRUE, CREATE_SUSPENDED, environment.data(), where.c_str(), &startup, &process);
  if (!was.empty()) SetCurrentDirectoryW(was.c_str());
  // The parent must give up its own copies of the write ends, or the drains would never see the
  // pipes close.
  CloseHandle(writeend);
  CloseHandle(errorwrite);
  CloseHandle(input);
  if (!started) {
    result.errors = "the program did not start: error " + std::to_string(GetLastError());
    CloseHandle(readend);
    CloseHandle(errorread);
    CloseHandle(job);
    return result;
  }
  // The process joins the job while still suspended, so that whatever it starts later belongs to
  // the job too.
  AssignProcessToJobObject(job, process.hProcess);
  std::string raw, rawerrors;
  auto drain = [](HANDLE from, std::string *into) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
  };
  // Each pipe has its own thread: reading them in turn could leave the program blocked on a full
  // pipe while the other one is awaited.
  std::thread reader(drain, readend, &raw);
  std::thread errorreader(drain, errorread, &rawerrors);
  ResumeThread(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, 60 * 1000);
  DWORD code = 0;
  std::string why;
  if (waited != WAIT_OBJECT_0) {
    why = "the run did not end: wait result " + std::to_string(waited) + ", error " +
          std::to_string(GetLastError());
  } else if (!GetExitCodeProcess(process.hProcess, &code)) {
    why = "no exit code: error " + std::to_string(GetLastError());
  } else {
    result.exitcode = code;
    // The status is the low byte alone: an exit code of 0x103 gives 3, while exitcode keeps the
    // whole value.
    result.status = static_cast<int>(code & 0xFF);
  }
  // This has to come before the joins. After a time-out the processes still hold the write ends,
  // and the readers return only once those are closed.
  CloseHandle(job); /* ends whatever of the job still runs */
  reader.join();
  errorreader.join();
  CloseHandle(readend);
  CloseHandle(errorread);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.output = fromtextmode(raw);
  result.errors = fromtextmode(rawerrors) + why;
  return result;
}

}  // namespace

std::string testscratch(void) {
  wchar_t temp[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH + 1) std::abort();
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The temporary path already ends in a backslash. The process number separates concurrent test
    // programs and the serial separates calls within one; a name that cannot be created, perhaps
    // left by an earlier run, moves on to the next serial.
    const std::string path = utf8(temp, length) + "chunktest-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return path;
  }
  std::abort();
}

bool testexists(const std::string &path) {
  // Folders count as well as files, and a path whose attributes cannot be read counts as absent.
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

testresult testrun(const std::string &program, const std::string &folder,
                   const testoptions &options) {
  /* The tests' arguments hold no quote or trailing backslash, so plain quoting is exact. */
  std::string commandline = "\"" + program + "\"";
  for (const std::string &argument : options.arguments) commandline += " \"" + argument + "\"";
  return spawn(program, commandline, folder, options);
}

std::string testpauseoutput(void) {
  // The interpreter runs once, on the first call, and later calls return the stored text. The
  // prompt is captured rather than written out here because it depends on the language of the
  // system.
  static const std::string prompt = [] {
    const char *interpreter = std::getenv("COMSPEC");
    const std::string folder = testscratch();
    const testresult r = spawn(
        std::string(), std::string(interpreter != nullptr ? interpreter : "cmd.exe") + " /c PAUSE",
        folder, testoptions());
    testremove(folder);
    return r.output;
  }();
  return prompt;
}

bool testisloaded(const std::string &path) {
  std::string native = path;
  for (char &c : native) {
    if (c == '/') c = '\\';
  }
  // Only modules already in this process are looked up; nothing is loaded, and no reference is
  // added that would need releasing.
  return GetModuleHandleA(native.c_str()) != nullptr;
}

std::string testlibraryof(const void *address) {
  HMODULE module = nullptr;
  // The first flag makes the call take the address as a place inside a module instead of a name;
  // the second leaves the reference count alone, so the handle needs no release.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    return std::string();
  }
  char file[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(module, file, sizeof file);
  // A path that does not fit returns the full buffer size, MAX_PATH + 1, so a truncated name is
  // refused instead of returned.
  if (length == 0 || length > MAX_PATH) return std::string();
  return std::string(file, length);
}

std::string testrealfile(const std::string &path) {
  const std::wstring given = wide(path);
  std::wstring full(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // The path is made absolute by its text alone, without looking at the disk. On failure, or when
  // the buffer is too small, the path comes back as given.
  if (length == 0 || length >= full.size()) return path;
  return utf8(full.data(), length);
}

bool testunderwine(void) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this function and the one in Windows does not, so its presence decides.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string testnobodycannotrun(void) { return std::string(); }
