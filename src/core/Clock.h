// The clock of timed behaviour: milliseconds of the system's monotonic clock,
// or, once a test has switched it on, a test clock that moves only when the
// test advances it. Timers of the service pool, double clicks and chains of
// key presses read it, so tests of timed behaviour never depend on how fast
// the machine is.
//
// The timers take part through WAKE::OnClock: a timer's worker parks there
// until its due time. AdvanceClock moves the test clock from due time to due
// time, and at each step waits until every timer it woke has run its callback
// and parked again or ended, and until every timer submitted but not yet
// started has parked; when it returns, all that was due has happened.
#pragma once

struct WAKE;

// Milliseconds on the clock in use (an arbitrary origin).
long ClockMs();

// Switches to the test clock for the rest of the process, starting at the
// present time; later calls do nothing.
void UseTestClock();
int TestClockRuns();

// Moves the test clock forward by ms (nothing without the test clock).
void AdvanceClock(long ms);

// The timer service's side. A timer submitted to a worker whose own wake is
// wake: AdvanceClock waits for it to park or end.
void ClockTimerQueued(WAKE* wake);
// The job on that worker has ended (any job: a queued timer may have been
// cancelled before it started).
void ClockJobEnded(WAKE* wake);
// Used by WAKE::OnClock: parks the wake until ms from now on the test clock
// and gives the due time; unparks it after the wait.
long ClockPark(WAKE* wake, long ms);
void ClockUnpark(WAKE* wake);
