#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A value reachable only under its own mutex. `lock()` returns a view that
// keeps the mutex held for as long as it lives.
template <class T>
class Guarded {
public:
    class Locked {
    public:
        Locked(std::mutex& mutex, T& value) : m_lock(mutex), m_value(value) {}
        T& operator*() { return m_value; }
        T* operator->() { return &m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T& m_value;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    Locked lock() { return Locked(m_mutex, m_value); }

private:
    std::mutex m_mutex;
    T m_value{};
};

// A shared handle to a mutex-protected value; copies share the one value.
template <class T>
class SharedGuarded {
public:
    SharedGuarded() : m_inner(std::make_shared<Guarded<T>>()) {}
    explicit SharedGuarded(T value) : m_inner(std::make_shared<Guarded<T>>(std::move(value))) {}

    typename Guarded<T>::Locked lock() const { return m_inner->lock(); }

private:
    std::shared_ptr<Guarded<T>> m_inner;
};

} // namespace platform
