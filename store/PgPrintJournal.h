#pragma once
// The print journal's connection to a catalogue on a server: the catalogue's own connection,
// through PgLabelStore's commands (their reconnection, retries and messages).

#include <functional>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "store/PrintJournal.h"

namespace tagsmith {

// Runs one statement with its parameters and hands over the result; a failure is thrown by the
// store's own means and reported by the store's command.
using PgJournalQuery =
    std::function<PGresult*(const std::string& sql, const std::vector<JournalValue>& parameters)>;

// Runs `work` on a session over `query`; a transaction it leaves open is rolled back.
Status runPgJournal(const PgJournalQuery& query, const std::string& uri, const JournalWork& work);

} // namespace tagsmith
