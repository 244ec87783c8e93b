#pragma once
// What a catalogue's name (line 1 of LabelsPos.ini, or --database) names: an SQLite file, or a
// database on a PostgreSQL server given by its connection URI.

#include <string>

#include "engine/Status.h"

namespace tagsmith {

// A catalogue name that is a PostgreSQL connection URI (postgresql://… or postgres://…, in
// libpq's own syntax) rather than a file.
bool isServerCatalogueName(const std::string& name);

// Refuses a URI that libpq cannot read, and one that carries a password: passwords belong in
// libpq's password file, never in LabelsPos.ini or on a command line.
Status checkServerCatalogueName(const std::string& uri);

// libpq's messages end in a line feed and may run over several lines: one line for a message box
// or stderr, a line break between two sentences becoming "; ".
std::string oneLineMessage(const char* message);

} // namespace tagsmith
