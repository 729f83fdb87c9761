#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "syssignal.h"

namespace {

const int syssignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/* 1 while held; the first signal that comes meanwhile adds its number times 2, so that the
 * release's one decrement both ends the hold and finds it. The handlers run on this thread,
 * between two instructions, and block each other, so a single read-modify-write cannot be
 * split by one. */
std::atomic<int> syssignalstate{0};
static_assert(std::atomic<int>::is_always_lock_free, "usable in a signal handler");

const char *volatile syssignalfile = nullptr;
void (*volatile syssignalrestore)(void) = nullptr;

/* What to put back first, then the default action. */
void syssignalend(int signal) {
  if (void (*restore)(void) = syssignalrestore) restore();
  syssignalfinish(signal);
}

/* Reads the next whitespace-separated field of a line, or returns an empty one. */
const char *syssignalfield(const char *at, const char **field, int *length) {
  while (*at == ' ' || *at == '\t') ++at;
  *field = at;
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  *length = static_cast<int>(at - *field);
  return at;
}

bool syssignalis(const char *field, int length, const char *word) {
  int i = 0;
  for (; i < length && word[i] != '\0'; ++i) {
    if (field[i] != word[i]) return false;
  }
  return i == length && word[i] == '\0';
}

/* A decimal number, or -1. */
long long syssignalnumber(const char *field, int length) {
  if (length == 0) return -1;
  long long n = 0;
  for (int i = 0; i < length; ++i) {
    if (field[i] < '0' || field[i] > '9') return -1;
    n = n * 10 + (field[i] - '0');
  }
  return n;
}

/* Whether one line of /proc/locks ("1: POSIX  ADVISORY  WRITE 4711 fe:00:1234 0 EOF") is a
 * write lock that the process holds on the inode; a process that waits for one has a line
 * with "->" after the number. */
bool syssignallocks(const char *line, long long pid, long long inode) {
  const char *field;
  int length;
  line = syssignalfield(line, &field, &length); /* the number */
  line = syssignalfield(line, &field, &length);
  if (!syssignalis(field, length, "POSIX")) return false;
  line = syssignalfield(line, &field, &length); /* ADVISORY or MANDATORY */
  line = syssignalfield(line, &field, &length);
  if (!syssignalis(field, length, "WRITE")) return false;
  line = syssignalfield(line, &field, &length);
  if (syssignalnumber(field, length) != pid) return false;
  syssignalfield(line, &field, &length); /* major:minor:inode; the device as the kernel names
                                            it, which stat may not (overlay, btrfs) */
  int colons = 0;
  int at = 0;
  for (; at < length && colons < 2; ++at) colons += field[at] == ':';
  return colons == 2 && syssignalnumber(field + at, length - at) == inode;
}

/* 1 when this process holds a write lock on the file, 0 when it holds none, -1 when it cannot
 * tell; from /proc/locks, by calls that are safe in a signal handler. */
int syssignalwriting(const char *file) {
  struct stat info;
  if (stat(file, &info) != 0) return 0; /* no file, nothing written to it */
  const int locks = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (locks < 0) return -1;
  const long long pid = getpid();
  const long long inode = static_cast<long long>(info.st_ino);
  char line[256];
  int used = 0;
  bool overlong = false;
  int holds = 0;
  char buffer[4096];
  ssize_t n;
  while (holds == 0 && (n = read(locks, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n && holds == 0; ++i) {
      if (buffer[i] != '\n') {
        if (used < static_cast<int>(sizeof line) - 1) {
          line[used++] = buffer[i];
        } else {
          overlong = true;
        }
        continue;
      }
      line[used] = '\0';
      if (!overlong && syssignallocks(line, pid, inode)) holds = 1;
      used = 0;
      overlong = false;
    }
  }
  if (n < 0) holds = -1;
  close(locks);
  return holds;
}

/* About a second after the first held interrupt, with the operation still going: it is
 * waiting, for a lock or for the far end of a FIFO. It ends there unless it has begun to
 * change the database (or that cannot be told); then the release ends it, soon, since an
 * operation that holds its write lock waits for nothing more. */
void syssignallate(int) {
  const int state = syssignalstate.load(std::memory_order_relaxed);
  if ((state & 1) != 0 && state != 1 && syssignalwriting(syssignalfile) == 0) {
    syssignalend(state / 2);
  }
}

void syssignalcatch(int signal) {
  const int state = syssignalstate.load(std::memory_order_relaxed);
  if ((state & 1) != 0) {
    /* While held, the first interrupt is kept, and only it; the timer starts with it. */
    if (state == 1) {
      syssignalstate.store(1 + 2 * signal, std::memory_order_relaxed);
      struct sigaction late {};
      late.sa_handler = syssignallate;
      late.sa_flags = SA_RESTART;
      sigemptyset(&late.sa_mask);
      for (int held : syssignals) sigaddset(&late.sa_mask, held);
      sigaction(SIGALRM, &late, nullptr);
      alarm(1);
    }
    return;
  }
  /* Released and about to end by the interrupt it held, the process ends by that one. */
  syssignalend(state != 0 ? state / 2 : signal);
}

}  // namespace

void syssignalinit(void) {
  struct sigaction action {};
  action.sa_handler = syssignalcatch;
  /* Restarted, so that a held interrupt does not fail Depot's lock wait, read or write. */
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : syssignals) sigaddset(&action.sa_mask, signal);
  sigaddset(&action.sa_mask, SIGALRM);
  for (int signal : syssignals) {
    struct sigaction was {};
    /* An interrupt ignored from the start (nohup, a background job) stays ignored. */
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
}

/* The fences keep the compiler from moving the database calls out of the hold. */
void syssignalhold(const char *file) {
  syssignalfile = file;
  syssignalstate.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void syssignalrelease(void) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (syssignalstate.fetch_sub(1, std::memory_order_relaxed) != 1) {
    syssignalend(syssignalstate.load(std::memory_order_relaxed) / 2);
  }
}

void syssignalrestoring(void (*restore)(void)) { syssignalrestore = restore; }

/* The default action, as if the signal had never been caught: a shell then sees the process
 * ended by it (130 for SIGINT, 143 for SIGTERM). */
void syssignalfinish(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal); /* had the signal not ended it */
}
