// The trusted-path rule for the database's files: the working folder (and every folder above
// it, as for every trusted folder), "./tidewell2012.db", its journal and its write-ahead log
// must be the user's own (root's will do above), reached without a link, and writable by
// nobody else.
#pragma once

#include "basekit/SqlError.h"

// Judges the working folder and the database's files where they stand, before anything opens
// them. The user's own file that others may read or write is closed to 0600 (said once in the
// log). A folder others can write, a link at a file's name, or a file of another owner is
// refused, never opened: the error names the path, its owner or mode and the command that mends
// it (the text the seller reads at the start), and the log gets the line too.
SqlError JudgeDbFiles();
