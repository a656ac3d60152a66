// The real-time audit hooks for this test executable.
#include "support/RealtimeAuditHooks.cpp"
