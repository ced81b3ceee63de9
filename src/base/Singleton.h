// The process-wide single instances (package parser, install configuration,
// string tables, OS proxy client): created on first use under a critical
// section, with the instance pointer tested before and after taking it, and
// destroyed when the process exits.
//
//   CInstallConfig* CInstallConfig::GetInstance() { return corvane::Singleton<CInstallConfig>::Get(); }
//
// T needs a default constructor that Singleton may call (a public one, or
// friend class corvane::Singleton<T>).
#pragma once

#include <atomic>
#include <memory>

#include "base/Locks.h"

namespace corvane {

template <class T>
class Singleton {
 public:
  static T* Get() {
    T* instance = instance_.load(std::memory_order_acquire);
    if (instance) return instance;
    CriticalSectionGuard guard(Lock());
    instance = instance_.load(std::memory_order_relaxed);
    if (!instance) {
      holder_.reset(new T());
      instance = holder_.get();
      instance_.store(instance, std::memory_order_release);
    }
    return instance;
  }

 private:
  static CriticalSection& Lock() {
    static CriticalSection lock;
    return lock;
  }
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::unique_ptr<T> holder_;  // deletes the instance at process exit
};

}  // namespace corvane
