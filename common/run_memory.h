// Memory for one coder object, taken once and reused: every run builds the object in it afresh,
// so a context that codes many inputs allocates only when it is created.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace vornic::core {

template <class T>
class RunMemory {
  public:
    // Throws std::bad_alloc when the memory cannot be had.
    RunMemory() : memory_(::operator new (sizeof(T), std::align_val_t{alignof(T)})) {}
    ~RunMemory() {
        destroy();
        ::operator delete (memory_, std::align_val_t{alignof(T)});
    }
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    // Ends the previous run's object, if any, and constructs a fresh one.
    template <class... Args>
    T& build(Args&&... args) {
        destroy();
        object_ = std::construct_at(static_cast<T*>(memory_), std::forward<Args>(args)...);
        return *object_;
    }

    void destroy() {
        if (object_ != nullptr) std::destroy_at(object_);
        object_ = nullptr;
    }

  private:
    void* memory_;
    T* object_ = nullptr;
};

}  // namespace vornic::core
