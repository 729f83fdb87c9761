#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "syslocks.h"
#include "syssignal.h"
#include "syssignal_posix.h"

namespace {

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

/* The timer's handler, about a second after the first held interrupt, with the operation still
 * going: it is waiting, for a lock or for the far end of a FIFO. It ends there unless it holds
 * Depot's write lock, and so may have begun to change the database (or that cannot be told);
 * then the release ends it, soon, since an operation that holds its write lock waits for
 * nothing more. */
void syssignalalarm(int) {
  const int state = syssignalstate.load(std::memory_order_relaxed);
  if ((state & 1) != 0 && state != 1 && syslocksholdswhole(nullptr, syssignalfile) == 0) {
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
      late.sa_handler = syssignalalarm;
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
