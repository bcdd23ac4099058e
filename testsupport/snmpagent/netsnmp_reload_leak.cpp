// LeakSanitizer hook for test programs that load MIB modules more than once. net-snmp allocates a
// table (about 4.8 KB) each time its MIB internals are set up and drops the old one unfreed; the
// service loads its MIB module once per process, the tests load many times.
extern "C" const char* __lsan_default_suppressions() { return "leak:netsnmp_init_mib_internals\n"; }
