// Whether a descriptor is the journal's stream, so that log lines can carry their priority.
#pragma once

#include <optional>
#include <string>

namespace position::cmdposition {

// systemd sets JOURNAL_STREAM to "<device>:<inode>" of the stream it connects standard output and
// error to. A child whose standard error was redirected inherits the variable but not the stream,
// so the descriptor's own device and inode must match. False without the variable, for a text of
// another form, or for a descriptor that cannot be examined.
bool IsJournalStream(const std::optional<std::string>& journalStream, int fd);

}  // namespace position::cmdposition
