#pragma once

// The tests' one audit of real-time code: counts every allocation, free, lock and wait made by a
// thread while an AuditScope is open on it. The hooks interpose malloc and friends, the pthread
// lock and wait calls and the futex system call for the whole test executable; each executable
// that uses them compiles RealtimeAuditHooks.cpp once, through a one-line file of its own.
// Sanitizer builds bring their own interceptors: there only global operator new and delete are
// counted (allocations and frees), and auditAvailable() is false.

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

// True where allocations through malloc, locks and waits are all counted (not under sanitizers).
bool auditAvailable() noexcept;

// Totals of every audited thread since the last resetAudit. [any]
AuditCounts auditCounts() noexcept;
void resetAudit() noexcept;

// Audits the calling thread for its lifetime; scopes may nest.
class AuditScope
{
public:
    AuditScope() noexcept;
    ~AuditScope();
    AuditScope (const AuditScope&) = delete;
    AuditScope& operator= (const AuditScope&) = delete;

    // Allocations made by this thread since the scope opened (operator new at least, in every build).
    std::int64_t allocations() const noexcept;

private:
    std::int64_t start = 0;
    bool wasAuditing = false;
};
} // namespace qv::test
