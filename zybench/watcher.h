#pragma once

// The run's second thread: it refreshes the progress line while the passes
// run on the first, and it takes Ctrl-C and SIGTERM, so that an interrupted
// run can still report and write what it completed.
namespace zybench {

// Blocks SIGINT and SIGTERM in every thread and starts the watcher. With
// refresh (nullptr for none) it is called at most 10 times a second to write
// the progress line; a signal calls on_signal on the watcher's thread, which
// ends the run. Both are handed the context: the state of the run they read. False when no thread can start: that is said once, and the
// signals end the run at once, with no report.
bool start_watcher(void (*refresh)(void* context), void (*on_signal)(int signal_number, void* context),
                   void* context);

// The progress line on standard error, in place of the one before. Nothing
// once the progress has stopped.
void show_progress_line(const char* line);

// Erases the progress line and shows no more.
void stop_progress();

// Erases the progress line and shows none until resume_progress, so that a
// line the run writes itself meanwhile stands on a line of its own.
void pause_progress();
void resume_progress();

// A thread that runs passes besides the first (a job's), started after the
// watcher: it is held with the first when the run ends by a signal.
void add_passes_thread();

// Called from the watcher: stops the passes' threads where they are, so that
// they touch no file and no result while the run ends.
void hold_passes_thread();

// Removes the scratch files and ends the process by the signal, as the shell
// expects of an interrupted program.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace zybench
