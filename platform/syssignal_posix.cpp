#include <signal.h>

#include "syssignal.h"

namespace {

const int syssignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t syssignalheld = 0;
volatile sig_atomic_t syssignalpending = 0;

/* The default action, as if the signal had never been caught: a shell then sees the process
 * ended by it (130 for SIGINT, 143 for SIGTERM). */
void syssignalend(int signal) {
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
  if (syssignalheld) {
    syssignalpending = signal;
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

void syssignalhold(void) { syssignalheld = 1; }

/* Cleared first: an interrupt that comes after it acts at once, one that came before is
 * pending here. */
void syssignalrelease(void) {
  syssignalheld = 0;
  if (syssignalpending) syssignalend(syssignalpending);
}
