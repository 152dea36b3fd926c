#pragma once
#include <termios.h>

// How a run ends when it does not end by returning: the signals that end the
// process, and what start-up prepares so that nothing of the user's is left
// broken by them.
namespace runtime {

// SIGXFSZ is ignored, so that a file-size limit makes a write come back short
// and the run report it. Every other signal whose default ends the process,
// and that the caller did not ignore, removes the scratch files still open and
// puts the terminal's modes back, then ends the process by that same signal.
void install_termination_handlers();

// What those handlers do: puts the terminal's modes back, removes the scratch
// files still open and raises the signal again at its default, which ends the
// process. Also for a thread that took the signal itself: while another thread
// holds termination, this one waits and that one's release ends the process.
void end_by_signal(int signal_number);

// Standard descriptors that are closed at start-up are held by a descriptor
// that cannot be written, so that no file of the run takes their numbers and
// console output to them fails instead of landing in that file.
void reserve_closed_standard_descriptors();

// While a key read has standard input's terminal in its own modes: the modes
// a terminating signal puts back, and those set again when the program is
// continued after a stop.
void hold_terminal_modes(const termios& saved, const termios& changed);
void release_terminal_modes();

// Between the two, a terminating signal waits: it ends the run at the release,
// with whatever was set up in between (a scratch file created and registered
// for removal) undone as usual, or what was begun (a document's line) whole.
// A fault of the program itself is not held.
void hold_termination();
void release_termination();

// Whether the calling thread is between the two. A thread that another one
// stops where it stands must not stop there: `action`, when set, runs in each
// thread right after it has released its last hold.
bool termination_held_here();
void on_release_of_termination(void (*action)());

}  // namespace runtime
