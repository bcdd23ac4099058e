/*
 * Holds net-snmp's process-wide setup and naming helpers. LockNetSnmp serialises use of the
 * library on one mutex. Under that mutex it configures the library once, which routes the
 * library's log output into the service logger through a callback. BerTypeName and ErrorStatusName
 * turn protocol codes into log text and fall back to Unknown(...) with the raw code.
 */
#include "shared/easysnmp/netsnmp_library.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <array>
#include <string_view>

#include "shared/logging/logger.h"
#include "shared/stringutil/sprintf.h"
#include "shared/sync/thread_annotations.h"

namespace position::easysnmp {
namespace {

// The library writes its own diagnostics (for example the MIB parser's "Cannot find module")
// through snmp_log; they become log lines here instead of raw text on standard error.
int LogFromNetSnmp(int /*majorID*/, int /*minorID*/, void* serverArg, void* /*clientArg*/) {
  // serverArg carries the library's message, and a missing message or text is ignored.
  const auto* message = static_cast<const snmp_log_message*>(serverArg);
  if (message == nullptr || message->msg == nullptr) return 0;
  std::string_view text(message->msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return 0;
  const logging::Entry entry = logging::Root().WithField("library", "net-snmp");
  // syslog priorities get lower as severity rises, so LOG_WARNING and anything more severe become
  // warnings. Everything else becomes a debug line.
  if (message->priority <= LOG_WARNING) {
    entry.Warn(text);
  } else {
    entry.Debug(text);
  }
  return 0;
}

void SetUpLibrary() {
  // Configuration files and persistent state are both switched off, so only the settings made in
  // code apply.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LogFromNetSnmp, nullptr);
  // The handler is registered at LOG_DEBUG so that messages of every priority reach
  // LogFromNetSnmp, which then chooses the level.
  netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
  // The MIB parser's diagnostics: warnings and errors both reported.
  snmp_set_mib_warnings(2);
  snmp_set_mib_errors(1);
}

syncutil::Mutex libraryMutex;
// Set under the mutex by the first LockNetSnmp call, so later callers skip the setup.
bool ready GUARDED_BY(libraryMutex) = false;

}  // namespace

// Unchecked: the lock leaves in a std::unique_lock, which the analysis does not follow.
std::unique_lock<syncutil::Mutex> LockNetSnmp() NO_THREAD_SAFETY_ANALYSIS {
  // Setup runs while the lock is held, so no other thread can use the library before it is
  // configured.
  std::unique_lock lock(libraryMutex);
  if (!ready) {
    SetUpLibrary();
    ready = true;
  }
  // The lock is returned still held, so the caller owns the library until its unique_lock leaves
  // scope.
  return lock;
}

std::string BerTypeName(unsigned char type) {
  switch (type) {
    case 0x00:
      return "EndOfContents";
    case ASN_BOOLEAN:
      return "Boolean";
    case ASN_INTEGER:
      return "Integer";
    case ASN_BIT_STR:
      return "BitString";
    case ASN_OCTET_STR:
      return "OctetString";
    case ASN_NULL:
      return "Null";
    case ASN_OBJECT_ID:
      return "ObjectIdentifier";
    case 0x07:
      return "ObjectDescription";
    case ASN_IPADDRESS:
      return "IPAddress";
    case ASN_COUNTER:
      return "Counter32";
    case ASN_GAUGE:
      return "Gauge32";
    case ASN_TIMETICKS:
      return "TimeTicks";
    case ASN_OPAQUE:
      return "Opaque";
    case 0x45:
      return "NsapAddress";
    case ASN_COUNTER64:
      return "Counter64";
    case ASN_UINTEGER:
      return "Uinteger32";
    case 0x78:
      return "OpaqueFloat";
    case 0x79:
      return "OpaqueDouble";
    case SNMP_NOSUCHOBJECT:
      return "NoSuchObject";
    case SNMP_NOSUCHINSTANCE:
      return "NoSuchInstance";
    case SNMP_ENDOFMIBVIEW:
      return "EndOfMibView";
    default:
      // Any type not listed here comes out as Unknown with its code in two hex digits.
      return stringutil::Sprintf("Unknown(0x%02x)", static_cast<unsigned>(type));
  }
}

std::string ErrorStatusName(long status) {
  static constexpr std::array<const char*, 19> kNames = {"NoError",
                                                         "TooBig",
                                                         "NoSuchName",
                                                         "BadValue",
                                                         "ReadOnly",
                                                         "GenErr",
                                                         "NoAccess",
                                                         "WrongType",
                                                         "WrongLength",
                                                         "WrongEncoding",
                                                         "WrongValue",
                                                         "NoCreation",
                                                         "InconsistentValue",
                                                         "ResourceUnavailable",
                                                         "CommitFailed",
                                                         "UndoFailed",
                                                         "AuthorizationError",
                                                         "NotWritable",
                                                         "InconsistentName"};
  // The table follows the SNMP error-status numbering from 0, so status 5 gives GenErr. Negative
  // or larger values give Unknown(n).
  if (status >= 0 && static_cast<std::size_t>(status) < kNames.size()) return kNames[status];
  return stringutil::Sprintf("Unknown(%ld)", status);
}

}  // namespace position::easysnmp
