// Small owning types for the process's locks: a critical section (creation
// of the process-wide instances, one reload of the string table at a time)
// and guards that hold a slim reader-writer lock shared or exclusive (the
// loaded string table).
#pragma once

#include <windows.h>

namespace corvane {

class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&section_); }
  ~CriticalSection() { ::DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { ::EnterCriticalSection(&section_); }
  void Leave() { ::LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionGuard() { section_.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& section_;
};

// An SRWLOCK needs no clean-up; these hold it shared or exclusive for a scope.
class SharedLockGuard {
 public:
  explicit SharedLockGuard(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockShared(&lock_); }
  ~SharedLockGuard() { ::ReleaseSRWLockShared(&lock_); }
  SharedLockGuard(const SharedLockGuard&) = delete;
  SharedLockGuard& operator=(const SharedLockGuard&) = delete;

 private:
  SRWLOCK& lock_;
};

class ExclusiveLockGuard {
 public:
  explicit ExclusiveLockGuard(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveLockGuard() { ::ReleaseSRWLockExclusive(&lock_); }
  ExclusiveLockGuard(const ExclusiveLockGuard&) = delete;
  ExclusiveLockGuard& operator=(const ExclusiveLockGuard&) = delete;

 private:
  SRWLOCK& lock_;
};

}  // namespace corvane
