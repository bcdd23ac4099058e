// The process's limit on open descriptors, raised at start so that the service's own work (the
// antenna readers, the IT client, the AMQP connection, the SNMP session, the spool writer) keeps
// getting descriptors under a soft limit chosen for interactive shells (1024 is systemd's default).
#pragma once

#include <sys/resource.h>

#include "shared/errors/result.h"

namespace position::cmdposition {

struct DescriptorLimit {
  rlim_t before = 0;  // the soft limit found
  rlim_t after = 0;   // the soft limit now: the hard limit
};

// Raises the soft RLIMIT_NOFILE to the hard one; an error when the limit cannot be read or set.
errors::Result<DescriptorLimit> RaiseDescriptorLimit();

}  // namespace position::cmdposition
