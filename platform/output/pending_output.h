// The unfinished output file of a run, at most one at a time, and the one
// cleanup of the signals that end a run. The fatal exits (program_exit) and
// those signals remove it, so an interrupted run leaves nothing behind but
// what existed before. vorn records its temporary file by path, unvorn by
// name inside the target folder it holds open.
#pragma once

#include <signal.h>

#include <array>
#include <string>

// The catchable signals whose default action ends the program and after
// which no temporary file may be left: SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGXCPU (a soft CPU limit), SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2.
// SIGXFSZ is not among them: the programs ignore it, so a file-size limit
// is a write error.
inline constexpr std::array<int, 10> ENDING_SIGNALS = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE, SIGXCPU,
                                                       SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

// Holds back the signals that end a run and that the programs clean up on
// (ENDING_SIGNALS, as install_output_cleanup handles them) while a temporary
// output file comes into being or goes away, so that no signal can fall
// between the file's creation and its being recorded for removal, nor
// between a rename into place and the record's end. A signal that comes
// meanwhile is only noted; once the last open scope ends it cleans up and
// ends the program as it would have. No system call: scopes nest, on the
// thread that writes the outputs.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Records the temporary file being written, by path; a path too long to
// record is not removed on a signal (the output guard still removes it).
void set_pending_output(const std::string& path);

// Records it by name inside an open folder (the name is copied).
void set_pending_output_at(int folder_fd, const char* name);

// Forgets it: it was renamed into place or removed.
void clear_pending_output();

// Removes the recorded file, if any; safe inside a signal handler.
void remove_pending_output();

// What a broken pipe does to a run.
enum class BrokenPipe {
  EndsRun,  // vorn: SIGPIPE removes the pending file and ends the run, as the other signals do
  IsError,  // unvorn: SIGPIPE is ignored, so a write sees EPIPE; the caller
            // decides (end_on_broken_pipe for standard output; nothing for
            // standard error, which a closed console must not end)
};

// Has the signals that end a run (ENDING_SIGNALS) remove
// the pending file before they end the program as they would have, SIGPIPE
// as `pipe` says. A signal that the caller set to be ignored stays ignored
// (nohup must keep working). SIGXFSZ is ignored: a file-size limit is then a
// write error, reported and cleaned up.
void install_output_cleanup(BrokenPipe pipe);

// Standard output is a broken pipe (BrokenPipe::IsError): removes the
// pending file and ends the program by SIGPIPE, quietly, as the signal would
// have. Answers only when the caller had SIGPIPE ignored (the write error is
// then reported).
void end_on_broken_pipe();
