#pragma once

// Counts every allocation, free, lock and wait made by the current thread while an AuditScope is
// open. The hooks interpose malloc and friends, the pthread lock and wait calls and the futex
// system call for the whole test executable; each executable that uses them compiles
// RealtimeAuditHooks.cpp once, through a one-line file of its own. Sanitizer builds bring their
// own interceptors: there the hooks are left out and auditAvailable() is false.

#include <cstdint>

namespace qv::test
{
struct AuditCounts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0;
    std::int64_t waits = 0;
};

bool auditAvailable() noexcept;

// Totals of every audited thread since the last resetAudit. [any]
AuditCounts auditCounts() noexcept;
void resetAudit() noexcept;

// Audits the calling thread for its lifetime.
class AuditScope
{
public:
    AuditScope() noexcept;
    ~AuditScope();
    AuditScope (const AuditScope&) = delete;
    AuditScope& operator= (const AuditScope&) = delete;
};
} // namespace qv::test
