// The process-wide side of net-snmp. Debian builds the library without its re-entrant locking, so
// every call into it (MIB parsing, sessions) runs under one lock; in the service only the polling
// task makes such calls, so the lock is never contended there.
#pragma once

#include <mutex>
#include <string>

#include "shared/sync/mutex.h"

namespace position::easysnmp {

// Takes the library lock; the first caller also sets the library up (no configuration files, no
// persistent state, its diagnostics routed into our log).
std::unique_lock<syncutil::Mutex> LockNetSnmp();

// The textual names the polling log lines use, e.g. "NoSuchInstance", "NoSuchName".
std::string BerTypeName(unsigned char type);
std::string ErrorStatusName(long status);

}  // namespace position::easysnmp
