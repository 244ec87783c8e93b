#pragma once
// Runs tagsmith-batch as the operator runs it: a separate process in a working folder of its own,
// with its standard output, standard error and exit status captured.

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/store/TempFolder.h"

namespace tagsmith::test {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    // A print job in a folder without a catalogue says first that it is not recorded; `err`
    // holds what follows.
    bool unrecorded = false;
};

// Moves that first line of `err` into `unrecorded`.
inline void separateUnrecordedNote(Outcome& run)
{
    if (run.err.rfind("tagsmith-batch: there is no catalogue here (", 0) == 0) {
        run.unrecorded = true;
        run.err.erase(0, run.err.find('\n') + 1);
    }
}

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs tagsmith-batch with `args` in the folder; standard input comes from `input`, and
// `environment` (VAR=VALUE entries) is added to the test's own.
inline Outcome runBatch(const TempFolder& folder, const std::vector<std::string>& args,
                        const std::string& input = {}, const std::vector<std::string>& environment = {})
{
    std::string command = "cd " + shellQuoted(folder.path()) + " && env";
    for (const auto& variable : environment)
        command += " " + shellQuoted(variable);
    command += " " + shellQuoted(TAGSMITH_BATCH);
    for (const auto& arg : args)
        command += " " + shellQuoted(arg);
    folder.write(".stdin", input);
    command += " < .stdin > .stdout 2> .stderr";
    const int status = std::system(command.c_str());
    Outcome run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = folder.read(".stdout");
    run.err = folder.read(".stderr");
    separateUnrecordedNote(run);
    return run;
}

} // namespace tagsmith::test
