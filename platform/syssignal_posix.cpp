#include <signal.h>

#include <atomic>

#include "syssignal.h"

namespace {

const int syssignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/* 1 while held; a signal that comes meanwhile adds its number times 2, so that the release's
 * one decrement both ends the hold and finds it. The handler runs on this thread, between two
 * instructions, so a single read-modify-write cannot be split by it. */
std::atomic<int> syssignalstate{0};
static_assert(std::atomic<int>::is_always_lock_free, "usable in a signal handler");

void (*volatile syssignalrestore)(void) = nullptr;

/* The default action, as if the signal had never been caught: a shell then sees the process
 * ended by it (130 for SIGINT, 143 for SIGTERM). */
void syssignalend(int signal) {
  if (void (*restore)(void) = syssignalrestore) restore();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void syssignalcatch(int signal) {
  int held = 1;
  if (syssignalstate.compare_exchange_strong(held, 1 + 2 * signal, std::memory_order_relaxed)) {
    return;
  }
  syssignalend(signal);
}

}  // namespace

void syssignalinit(void) {
  struct sigaction action {};
  action.sa_handler = syssignalcatch;
  /* Restarted, so that a held interrupt does not fail Depot's lock wait, read or write. */
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : syssignals) sigaddset(&action.sa_mask, signal);
  for (int signal : syssignals) {
    struct sigaction was {};
    /* An interrupt ignored from the start (nohup, a background job) stays ignored. */
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
}

/* The fences keep the compiler from moving the database calls out of the hold. */
void syssignalhold(void) {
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
